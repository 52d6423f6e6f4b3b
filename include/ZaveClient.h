/* The exported interface of the ZaveClient library: its version (ZAVE_VERSION_MAJOR,
   ZAVE_VERSION_MINOR, ZAVE_VERSION_PATCH), the records and the 150 exports, one header per
   family. Every header compiles as C (C11) and as C++ (C++17); the exports and records that
   carry the C++ runtime's strings, lists and vectors are seen by C++ alone.

   zave/common.h describes what every export shares: the drain, the room of a reply, the waits
   and the need for COM on the calling thread, which each export's comment states. */
#ifndef ZAVECLIENT_H
#define ZAVECLIENT_H

#include "zave/version.h"
#include "zave/common.h"
#include "zave/session.h"
#include "zave/domains.h"
#include "zave/devices.h"
#include "zave/infoitems.h"
#include "zave/servers.h"
#include "zave/users.h"
#include "zave/maps_alarms.h"
#include "zave/tvwall.h"
#include "zave/tours_groups.h"
#include "zave/group_steps.h"
#include "zave/door.h"
#include "zave/door_changes.h"
#include "zave/door_alarms.h"

#endif

/* The exported interface of the ZaveClient library. */
#ifndef ZAVECLIENT_H
#define ZAVECLIENT_H

#include "zave/common.h"
#include "zave/session.h"
#if __has_include("zave/domains.h")
#include "zave/domains.h"
#endif
#if __has_include("zave/devices.h")
#include "zave/devices.h"
#endif
#if __has_include("zave/infoitems.h")
#include "zave/infoitems.h"
#endif
#if __has_include("zave/servers.h")
#include "zave/servers.h"
#endif
#if __has_include("zave/users.h")
#include "zave/users.h"
#endif
#if __has_include("zave/maps_alarms.h")
#include "zave/maps_alarms.h"
#endif
#if __has_include("zave/tvwall.h")
#include "zave/tvwall.h"
#endif
#if __has_include("zave/tours_groups.h")
#include "zave/tours_groups.h"
#endif
#if __has_include("zave/group_steps.h")
#include "zave/group_steps.h"
#endif
#if __has_include("zave/door.h")
#include "zave/door.h"
#endif
#if __has_include("zave/door_changes.h")
#include "zave/door_changes.h"
#endif
#if __has_include("zave/door_alarms.h")
#include "zave/door_alarms.h"
#endif

#endif

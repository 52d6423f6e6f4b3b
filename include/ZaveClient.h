/* The exported interface of the ZaveClient library. */
#ifndef ZAVECLIENT_H
#define ZAVECLIENT_H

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

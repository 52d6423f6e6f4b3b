/* The exported interface of the ZaveClient library. */
#ifndef ZAVECLIENT_H
#define ZAVECLIENT_H

#include "zave/common.h"
#include "zave/session.h"
#if __has_include("zave/domains.h")
#include "zave/domains.h"
#endif
#if __has_include("zave/tvwall.h")
#include "zave/tvwall.h"
#endif
#if __has_include("zave/door.h")
#include "zave/door.h"
#endif

#endif

/* Common definitions of the ZaveClient interface: the export macro, the session handle and
   the failure codes of the operations that report 0 for success. */
#ifndef ZAVE_COMMON_H
#define ZAVE_COMMON_H

#include <stdint.h>

#ifdef __cplusplus
#define ZAVE_EXTERN_C extern "C"
#else
#define ZAVE_EXTERN_C
#endif

#if defined(ZAVE_BUILDING_LIBRARY)
#define ZAVE_API ZAVE_EXTERN_C __attribute__((visibility("default")))
#else
#define ZAVE_API ZAVE_EXTERN_C
#endif

/* The session handle returned by QN_ZAVE_Login and passed to every other export. */
typedef void* ZaveHandle;

/* Failure results of the operations that report 0 for success. */
enum OperationError
#ifdef __cplusplus
    : uint32_t
#endif
{
    ErrBadSelector = 0x80000001u,    /* a selector argument is out of range; nothing sent */
    ErrSendIncomplete = 0x80000002u, /* the request was not sent whole */
    ErrNoReply = 0x80000003u,        /* no whole reply came */
    ErrXmlCreate = 0x80000004u,      /* the reply document could not be created */
    ErrXmlLoad = 0x80000005u,        /* the reply did not load as XML */
    ErrException = 0x80000006u,      /* an error was caught while the reply was read */
    ErrServerCode = 0x80000007u,     /* the server's code is not "0" */
    ErrServerCode3 = 0x80000008u,    /* the server's code is "3" */
    ErrServerCode33 = 0x80000009u,   /* the server's code is "33" */
    ErrServerCode333 = 0x8000000Au   /* the server's code is "333" */
};

#endif

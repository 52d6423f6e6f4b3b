/* Tours and groups of the video wall, in fixed records.

   A tour is an ordered list of up to 128 steps, each naming an encoder (GUID, domain, name)
   with the step's interval, together with a tour number and an automatic-jump setting.
   A group is a sequence of up to 128 steps over a set of up to 128 decoders: in each step
   every decoder is given one encoder, so that encoder slot j of a step belongs to decoder j.

   The records are plain fixed records, shared with C callers. Every text is NUL-terminated
   narrow text (ANSI code page) inside its field; integers are signed 32-bit. A text field
   filled to its full width without a NUL is read up to its width and no further; texts that
   the library writes into a field are cut to the width with a NUL.

   COM on the calling thread (zplat/com.h): QN_ZAVE_AddTourBase, QN_ZAVE_PropTourBase,
   QN_ZAVE_PropTourCont, QN_ZAVE_DeleteTour, QN_ZAVE_AddGroupBase, QN_ZAVE_PropGroupBase,
   QN_ZAVE_PropGroupCont and QN_ZAVE_DeleteGroup read their reply as XML, and
   QN_ZAVE_AddTourInfos and QN_ZAVE_AddGroupInfos build their document, and need it;
   QN_ZAVE_GetTourID, QN_ZAVE_QuerOneTourInfos and QN_ZAVE_GetGroupID set it up themselves; the
   others do not need it. Each export's comment ends with its limits and its need of COM, in
   the terms of zave/common.h. */
#ifndef ZAVE_TOURS_GROUPS_H
#define ZAVE_TOURS_GROUPS_H

#include <stddef.h>

#include "zave/common.h"

/* How many steps a TourInfo holds. QN_ZAVE_AddTourInfos refuses a record whose Steps is
   above it (0, nothing sent); QN_ZAVE_QuerOneTourInfos refuses a reply that counts more
   steps (0, Steps left at 0). */
#define ZAVE_TOUR_MAX_STEPS 128

/* How many steps a GroupInfo holds, how many encoder slots each step has, and how many
   decoders the decoder array holds (one per encoder slot). QN_ZAVE_AddGroupInfos refuses a
   record whose StepCount or DecoderCount is above these (0, nothing sent). */
#define ZAVE_GROUP_MAX_STEPS 128
#define ZAVE_GROUP_MAX_DECODERS 128

/* The out buffer of QN_ZAVE_GetTourID and QN_ZAVE_GetGroupID must hold this many bytes (the
   width of an ID field). An ID that would not fit it with its NUL is refused: the result is
   0 and the buffer is left as it was. */
#define ZAVE_TOUR_GROUP_ID_SIZE 32

/* ---- Tours ------------------------------------------------------------------------- */

/* One step of a tour. */
typedef struct TourStep {
    int32_t Inter;        /* the step's interval, sent and read as Inter */
    char EncoderGUID[32]; /* sent as the attribute Encoder, read from the attribute EncoderGUID */
    char DomainID[32];    /* the domain of that encoder */
    char EncoderName[32]; /* read by QN_ZAVE_QuerOneTourInfos, never sent */
} TourStep;

/* One tour. */
typedef struct TourInfo {
    char DomainID[32]; /* must not be empty for QN_ZAVE_AddTourBase; sent by the base add and change */
    char AreaID[32];   /* sent by the base add and change */
    char TourID[32];   /* sent by the base operations and the step document; written by QN_ZAVE_QuerOneTourInfos */
    char Name[32];     /* sent by the base operations */
    int32_t TourNo;
    int32_t Steps;     /* steps 0 to Steps - 1 are in use */
    int32_t AutoJump;  /* non-zero for on: the base operations send the value itself, the step document "1" or "0" */
    TourStep Step[ZAVE_TOUR_MAX_STEPS];
} TourInfo;

/* ---- Groups ------------------------------------------------------------------------ */

/* The encoder of one decoder in one step. */
typedef struct GroupEncoder {
    char EncoderGUID[32];
    char DomainID[32];
    char EncoderName[32];
} GroupEncoder;

/* One step of a group: slot j is the encoder for decoder j; slots 0 to DecoderCount - 1 are used. */
typedef struct GroupInfoStep {
    int32_t Inter; /* sent as the step's Inter attribute; 0 is sent as 5 */
    GroupEncoder Encoders[ZAVE_GROUP_MAX_DECODERS];
} GroupInfoStep;

/* One decoder of a group. */
typedef struct GroupDecoder {
    char Description[64];
    char DecoderGUID[32];
    char DecoderName[32];
    char DisplayGUID[32]; /* the display that the decoder drives */
    char DisplayName[32];
    int32_t WinNo;        /* window number of the decoder */
} GroupDecoder;

/* One group (about 1.6 MB: keep it off small stacks). The library only reads it. */
typedef struct GroupInfo {
    char DomainID[32];     /* sent by the base add and change; must not be empty for QN_ZAVE_AddGroupBase */
    char AreaID[32];       /* sent by the base add and change */
    char GroupID[32];      /* must not be empty for the base add and change; first element of the contents document */
    char Name[32];         /* must not be empty for the base add and change */
    int32_t GroupNo;       /* sent by the base add and change and in the contents document */
    char Reserved[100];    /* neither read nor written by the library */
    int32_t StepCount;     /* steps 0 to StepCount - 1 are in use */
    GroupInfoStep Steps[ZAVE_GROUP_MAX_STEPS];
    int32_t DecoderCount;  /* decoders 0 to DecoderCount - 1 are in use */
    GroupDecoder Decoders[ZAVE_GROUP_MAX_DECODERS];
} GroupInfo;

#ifdef __cplusplus
static_assert(sizeof(TourStep) == 100, "TourStep layout");
static_assert(offsetof(TourStep, EncoderGUID) == 4 && offsetof(TourStep, DomainID) == 36 &&
                  offsetof(TourStep, EncoderName) == 68,
              "TourStep field offsets");
static_assert(offsetof(TourInfo, AreaID) == 32 && offsetof(TourInfo, TourID) == 64 && offsetof(TourInfo, Name) == 96 &&
                  offsetof(TourInfo, TourNo) == 128 && offsetof(TourInfo, Steps) == 132 &&
                  offsetof(TourInfo, AutoJump) == 136 && offsetof(TourInfo, Step) == 140,
              "TourInfo field offsets");
static_assert(sizeof(TourInfo) == 140 + 100 * ZAVE_TOUR_MAX_STEPS, "TourInfo layout");

static_assert(sizeof(GroupEncoder) == 96, "GroupEncoder layout");
static_assert(offsetof(GroupEncoder, DomainID) == 32 && offsetof(GroupEncoder, EncoderName) == 64,
              "GroupEncoder field offsets");
static_assert(sizeof(GroupInfoStep) == 4 + 96 * ZAVE_GROUP_MAX_DECODERS && offsetof(GroupInfoStep, Encoders) == 4,
              "GroupInfoStep layout");
static_assert(sizeof(GroupDecoder) == 196, "GroupDecoder layout");
static_assert(offsetof(GroupDecoder, DecoderGUID) == 64 && offsetof(GroupDecoder, DecoderName) == 96 &&
                  offsetof(GroupDecoder, DisplayGUID) == 128 && offsetof(GroupDecoder, DisplayName) == 160 &&
                  offsetof(GroupDecoder, WinNo) == 192,
              "GroupDecoder field offsets");
static_assert(offsetof(GroupInfo, AreaID) == 32 && offsetof(GroupInfo, GroupID) == 64 &&
                  offsetof(GroupInfo, Name) == 96 && offsetof(GroupInfo, GroupNo) == 128 &&
                  offsetof(GroupInfo, Reserved) == 132 && offsetof(GroupInfo, StepCount) == 232 &&
                  offsetof(GroupInfo, Steps) == 236 &&
                  offsetof(GroupInfo, DecoderCount) == 236 + sizeof(GroupInfoStep) * ZAVE_GROUP_MAX_STEPS &&
                  offsetof(GroupInfo, Decoders) == 240 + sizeof(GroupInfoStep) * ZAVE_GROUP_MAX_STEPS,
              "GroupInfo field offsets");
static_assert(sizeof(GroupInfo) ==
                  240 + sizeof(GroupInfoStep) * ZAVE_GROUP_MAX_STEPS + 196 * ZAVE_GROUP_MAX_DECODERS,
              "GroupInfo layout");
#endif

/* ---- Exports -----------------------------------------------------------------------

   Every text argument is required (not null) unless said otherwise; a null one gives the
   failure result with nothing sent, and so does a text with CR or LF, or a parameter text
   over 511 bytes. Replies of the list queries and of QN_ZAVE_QuerOneTourInfos must fit
   409,600 bytes with their header, those of every other operation that reads one 1,024
   bytes; a longer reply is read to its end, dropped, and gives 0. */

/* ---- Tour exports ------------------------------------------------------------------ */

/* Sends "TWTourConfig" with the area, domain, name, number and automatic jump and copies the
   TourID that the server answers (the TourID attribute of the first TourID element, also
   when it is empty or "NULL") with its NUL into `tourId` (ZAVE_TOUR_GROUP_ID_SIZE bytes).
   0 with nothing sent when domainId or name is empty or tourNo is 0 or less. 1 on code "0",
   3 on "3", else 0 (the buffer is then left as it was).
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_GetTourID(ZaveHandle handle, const char* domainId, const char* areaId, const char* name,
                                   int32_t tourNo, int32_t autoJump, char* tourId);

/* Adds the base data of a tour ("TourConfigModify"). 0 with nothing sent when the record is
   null, DomainID is empty, Name is empty or "NULL", or TourNo is below 0. 1 on code "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddTourBase(ZaveHandle handle, const TourInfo* info);

/* Uploads the steps as a "TourModifyQuery" document in the response form; no reply is read.
   0 with nothing sent when the record is null, Steps is above ZAVE_TOUR_MAX_STEPS, the
   message would not fit 409,600 bytes, or the thread has no COM (the document cannot be
   built). 1 when every byte was sent, else 0.
   Limits: no reply is read; send 10 s. COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddTourInfos(ZaveHandle handle, const TourInfo* info);

/* Changes the base data of a tour ("ModifyTourBasicInfo"). 0 with nothing sent when the
   record is null, Name is empty or TourID is empty. 1 on code "0", 3 on "3", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropTourBase(ZaveHandle handle, const TourInfo* info);

/* Requests a change of a tour's steps ("ModfiyTourDetailedInfo"). 0 with nothing sent when
   tourId is null, empty or "NULL". 1 on code "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropTourCont(ZaveHandle handle, const char* tourId);

/* Lists the tours of an area (areaId neither empty, null nor "NULL") or else of the domain;
   the reply body goes to `out` (NUL-terminated and followed by zero bytes, as many bytes in
   all as the whole reply: room for up to 409,600 bytes). 0 with nothing sent when domainId
   is "NULL". 1 when a whole reply came, else 0.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerOneAreaTourInfos(ZaveHandle handle, const char* domainId, const char* areaId, char* out);

/* Reads one tour into `info`: first Steps is set to 0 and all steps are cleared (also when
   tourId is then refused as empty or "NULL"). The server's code is read as a number: any
   text that reads as 0, or as no number, is success. TourID, TourNo, Steps and AutoJump (1
   for the text "1", else 0) and the steps follow; a step whose EncoderGUID is "NULL" is
   dropped (Steps lowered by one), a list child that is not a step leaves its slot zero.
   DomainID, AreaID and Name are not touched. 1 on success; 0 on any failure, with what was
   written before it left as written.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_QuerOneTourInfos(ZaveHandle handle, const char* tourId, TourInfo* info);

/* Deletes a tour ("TourConfigDelete"; an empty tourId is sent). 1 on code "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleteTour(ZaveHandle handle, const char* tourId);

/* ---- Group exports ------------------------------------------------------------------ */

/* Lists the groups of an area (areaId neither empty, null nor "NULL") or else of the domain
   (an empty domainId is sent); the reply body goes to `out` as for the tour list (room for
   up to 409,600 bytes). 0 with nothing sent when domainId is "NULL". 1 when a whole reply
   came, else 0.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerOneAreaGroupInfos(ZaveHandle handle, const char* domainId, const char* areaId, char* out);

/* Sends "TWGroupConfig" with the area, domain, name and number and copies the GroupID that
   the server answers (the GroupID attribute of the first GroupID element, also when it is
   empty or "NULL") with its NUL into `groupId` (ZAVE_TOUR_GROUP_ID_SIZE bytes). 0 with
   nothing sent when domainId or name is empty or groupNo is 0 or less. 1 on code "0", 3 on
   "3", else 0 (the buffer is then left as it was).
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_GetGroupID(ZaveHandle handle, const char* domainId, const char* areaId, const char* name,
                                    int32_t groupNo, char* groupId);

/* Adds the base data of a group ("GroupConfigModify"). 0 with nothing sent when the record
   is null or DomainID, GroupID or Name is empty. 1 on code "0", 3 on "3", else 0; also 1
   when the server sends no reply at all, within the waits (a reply that does not fit 1,024
   bytes gives 0).
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddGroupBase(ZaveHandle handle, const GroupInfo* info);

/* Changes the base data of a group ("ModifyGroupBasicInfo"). 0 with nothing sent when the
   record is null or Name or GroupID is empty. 1 on code "0", 3 on "3", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropGroupBase(ZaveHandle handle, const GroupInfo* info);

/* Requests a change of a group's contents ("ModfiyGroupDetailedInfo"). 0 with nothing sent
   when groupId is null, empty or "NULL". 1 on code "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropGroupCont(ZaveHandle handle, const char* groupId);

/* Uploads the decoders and steps as a "GroupModifyQuery" document in the response form
   (every empty text written as "NULL"); no reply is read. 0 with nothing sent when the
   record is null, StepCount or DecoderCount is above its maximum, or the message would not
   fit 409,600 bytes (which bounds StepCount x DecoderCount well below 128 x 128), and so does
   a thread without COM (the document cannot be built). 1 when every byte was sent, else 0.
   Limits: no reply is read; send 10 s. COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddGroupInfos(ZaveHandle handle, const GroupInfo* info);

/* Deletes a group ("GroupConfigDelete"; an empty groupId is sent). 1 on code "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleteGroup(ZaveHandle handle, const char* groupId);

#endif

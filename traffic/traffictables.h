// Parameter tables that every traffic kind (web, proxy, FTP) shares: the
// record layouts of the files that are alike in every kind's database (log
// positions, categories, counters, host names, dirty sets), their index
// definitions, and the builders of a kind's own tables. Index definitions
// carry no file numbers, so one definition serves every kind's file; only
// the IFIL of a file is the kind's own (its number and its path).
#pragma once

#include <cstdint>

#include "store/isam.h"
#include "store/recordcodec.h"

constexpr uint16_t kTrafficExtent = 8192;

// "log": type, three positions and the 600-character identity (the fixed
// part, 617 bytes, all that a record first written held), then the
// positions' high halves and the header lines' positions (647 bytes).
constexpr uint16_t kTrafficLogFixed = 617;
constexpr uint16_t kTrafficLogLength = 647;
extern const RecordLayout trafficLogLayout;
extern IndexDef idxTrafficLog[1];
// "category": state and the 10-character category (18 bytes).
extern const RecordLayout trafficCategoryLayout;
extern IndexDef idxTrafficCategory[1];
// "misc": a named counter (23 bytes).
extern const RecordLayout trafficMiscLayout;
extern IndexDef idxTrafficMisc[1];
// "hostname": the blank-padded address (fixed part, 120 bytes), then the name.
extern const RecordLayout trafficHostnameLayout;
extern const DODA trafficHostnameVar;
extern IndexDef idxTrafficHostname[1];
// Dirty sets, keyed by the id at 4: the id alone (8 bytes), the id with the
// adjustment (12), and with the has-user flag as well (14).
extern const RecordLayout trafficDirtyLayout;
extern const RecordLayout trafficDirtyAdjustLayout;
extern const RecordLayout trafficDirtyUserLayout;
extern IndexDef idxTrafficDirty[1];

// A fixed-length file of a kind: number, record length, index count and
// index definitions.
#define TRAFFIC_FIXED_FILE(no, len, count, idx)                                                  \
  IFIL { nullptr, no, len, kTrafficExtent, ISAM_EXCLUSIVE, count, kTrafficExtent, ISAM_EXCLUSIVE, \
         idx }
// A variable-length file of a kind (its fixed part is len bytes).
#define TRAFFIC_VAR_FILE(no, len, count, idx)                                                  \
  IFIL { nullptr, no, len, kTrafficExtent, ISAM_VLENGTH, count, kTrafficExtent, ISAM_EXCLUSIVE, \
         idx }

// A string-to-id table of a kind: (id, NUL-ended text) records keyed by the
// id (numeric) and by the text blank-padded to len. Defines dat<Kind><Name>
// and the static seg..., idx..., schema... and var... of the file.
#define TRAFFIC_ID_TABLE(Kind, Name, no, len, idField, textField)                                 \
  static KeySegment seg##Kind##Name[] = {{0, 4, SEG_UNSIGNED}, {1, len, SEG_VARFIELD}};          \
  static IndexDef idx##Kind##Name[] = {IndexDef{4, 0, 0, 0, 0, 1, &seg##Kind##Name[0]},          \
                                       IndexDef{len, 0, 0, 0, ' ', 1, &seg##Kind##Name[1]}};     \
  IFIL dat##Kind##Name = TRAFFIC_VAR_FILE(no, 4, 2, idx##Kind##Name);                            \
  static constexpr RecordField fields##Kind##Name[] = {VS_SCHEMA_I32(idField, 0)};               \
  static const RecordLayout schema##Kind##Name = {fields##Kind##Name, 1, 4};                     \
  static const DODA var##Kind##Name = {textField, DODA_VSTRING, len + 1};

// Visits (sessions): the id at 4 (bytes), the first-view category at 28 and
// the last-view category at 52 (10 bytes each, duplicates). Views
// (downloads): the id at 4, the visit at 8 (duplicates), the category at 24
// (duplicates). Every kind's visit and view records begin alike.
extern IndexDef idxTrafficVisit[3];
extern IndexDef idxTrafficView[3];
// Daily traffic: the date at 4 (bytes).
extern IndexDef idxTrafficDate[1];
// Record lists ordered by date and time: of visits (first view's date and
// time at 16 and 20), of views (date and time at 12 and 16).
extern IndexDef idxTrafficVisitList[1];
extern IndexDef idxTrafficViewList[1];

/*
 * Holds the record layouts and key definitions that the web, proxy and FTP databases have in
 * common. A field array is wrapped in a RecordLayout with its field count and byte length, and an
 * IndexDef points at the KeySegment entries that say which bytes form a key. Each kind's IFIL
 * refers to these index arrays, so moving an offset here changes the keys of every kind that uses
 * the table.
 */
#include "traffic/traffictables.h"

#include <iterator>

// The positions' low halves where the fixed part held them whole; the
// tail after it (Wide 1) carries their high halves and the header lines'
// positions. A record of the fixed part alone was written before the tail.
static constexpr RecordField fieldsLog[] = {
    VS_SCHEMA_I16("_DeleteFlag", 0),          VS_SCHEMA_I16("Type", 2),
    VS_SCHEMA_I32("Position", 4),             VS_SCHEMA_I32("ReferrerPosition", 8),
    VS_SCHEMA_I32("AgentPosition", 12),       VS_SCHEMA_TXT("Identity", 16, 601),
    VS_SCHEMA_I16("Wide", 617),               VS_SCHEMA_I32("PositionHigh", 619),
    VS_SCHEMA_I32("ReferrerPositionHigh", 623), VS_SCHEMA_I32("AgentPositionHigh", 627),
    VS_SCHEMA_I32("FieldPosition", 631),      VS_SCHEMA_I32("FieldPositionHigh", 635),
    VS_SCHEMA_I32("DatePosition", 639),       VS_SCHEMA_I32("DatePositionHigh", 643)};
// The last field starts at 643 and takes 4 bytes, giving 647; a field added to the tail has to
// raise kTrafficLogLength with it.
static_assert(LayoutIsSound(fieldsLog, std::size(fieldsLog), kTrafficLogLength));
const RecordLayout trafficLogLayout = {fieldsLog, static_cast<int>(std::size(fieldsLog)), kTrafficLogLength};
// Identity takes 601 bytes from 16, but only the first 600 form the key.
static KeySegment segLog[] = {{16, 600, SEG_BYTES}};
IndexDef idxTrafficLog[1] = {IndexDef{600, 0, 0, 0, 0, 1, segLog}};

static constexpr RecordField fieldsCategory[] = {
    VS_SCHEMA_I16("_DeleteFlag", 0), VS_SCHEMA_I16("State", 2), VS_SCHEMA_TXT("Category", 4, 10),
    VS_FIELD_PAD(14, 4)};
static_assert(LayoutIsSound(fieldsCategory, std::size(fieldsCategory), 18));
const RecordLayout trafficCategoryLayout = {fieldsCategory, static_cast<int>(std::size(fieldsCategory)), 18};
// The segment finds its field by name instead of a byte offset, so the key follows Category if the
// fields before it change.
static KeySegment segCategory[] = {
    {FieldNumber(fieldsCategory, std::size(fieldsCategory), "Category"), 10, SEG_SCHEMA_PAD}};
IndexDef idxTrafficCategory[1] = {IndexDef{10, 0, 0, 0, ' ', 1, segCategory}};

static constexpr RecordField fieldsMisc[] = {
    VS_SCHEMA_I16("_DeleteFlag", 0), VS_FIELD_PAD(2, 2), VS_SCHEMA_I32("Value", 4),
    VS_SCHEMA_TXT("Key", 8, 15)};
static_assert(LayoutIsSound(fieldsMisc, std::size(fieldsMisc), 23));
const RecordLayout trafficMiscLayout = {fieldsMisc, static_cast<int>(std::size(fieldsMisc)), 23};
static KeySegment segMisc[] = {{FieldNumber(fieldsMisc, std::size(fieldsMisc), "Key"), 15, SEG_SCHEMA_PAD}};
IndexDef idxTrafficMisc[1] = {IndexDef{15, 0, 0, 0, ' ', 1, segMisc}};

static constexpr RecordField fieldsHostname[] = {VS_SCHEMA_TXT("IP", 0, 120)};
const RecordLayout trafficHostnameLayout = {fieldsHostname, 1, 120};
const DODA trafficHostnameVar = {"Hostname", DODA_VSTRING, 121};
// The key is the whole fixed part byte for byte, so a lookup must blank-pad the address just as
// the stored record does.
static KeySegment segHostname[] = {{0, 120, SEG_BYTES}};
IndexDef idxTrafficHostname[1] = {IndexDef{120, 0, 0, 0, 0, 1, segHostname}};

static constexpr RecordField fieldsDirty[] = {
    VS_SCHEMA_I16("_DeleteFlag", 0), VS_FIELD_PAD(2, 2), VS_SCHEMA_I32("ID", 4),
    VS_SCHEMA_I32("Adjustment", 8), VS_SCHEMA_I16("HasUser", 12)};
// The three layouts are prefixes of one field array, ending at 8, 12 and 14 bytes. A new field
// belongs at the end, and ID must stay at 4 for the one index to serve them all.
static_assert(LayoutIsSound(fieldsDirty, 3, 8));
static_assert(LayoutIsSound(fieldsDirty, 4, 12));
static_assert(LayoutIsSound(fieldsDirty, 5, 14));
const RecordLayout trafficDirtyLayout = {fieldsDirty, 3, 8};
const RecordLayout trafficDirtyAdjustLayout = {fieldsDirty, 4, 12};
const RecordLayout trafficDirtyUserLayout = {fieldsDirty, 5, 14};
static KeySegment segDirty[] = {{4, 4, SEG_UNSIGNED}};
IndexDef idxTrafficDirty[1] = {IndexDef{4, 0, 0, 0, 0, 1, segDirty}};

// Each index takes one segment of this array. Where duplicates are allowed (third value 1), the
// key length is 4 more than the segments: 10 + 4 = 14.
static KeySegment segVisit[] = {{4, 4, SEG_BYTES}, {28, 10, SEG_BYTES}, {52, 10, SEG_BYTES}};
IndexDef idxTrafficVisit[3] = {IndexDef{4, 0, 0, 0, 0, 1, &segVisit[0]},
                               IndexDef{14, 0, 1, 0, 0, 1, &segVisit[1]},
                               IndexDef{14, 0, 1, 0, 0, 1, &segVisit[2]}};
static KeySegment segView[] = {{4, 4, SEG_BYTES}, {8, 4, SEG_BYTES}, {24, 10, SEG_BYTES}};
IndexDef idxTrafficView[3] = {IndexDef{4, 0, 0, 0, 0, 1, &segView[0]},
                              IndexDef{8, 0, 1, 0, 0, 1, &segView[1]},
                              IndexDef{14, 0, 1, 0, 0, 1, &segView[2]}};
static KeySegment segDate[] = {{4, 4, SEG_BYTES}};
IndexDef idxTrafficDate[1] = {IndexDef{4, 0, 0, 0, 0, 1, segDate}};
// Date comes before time, both compared as numbers: as bytes, a little-endian 256 (00 01 00 00)
// would sort ahead of 1 (01 00 00 00).
static KeySegment segVisitList[] = {{16, 4, SEG_UNSIGNED}, {20, 4, SEG_UNSIGNED}};
IndexDef idxTrafficVisitList[1] = {IndexDef{12, 0, 1, 0, 0, 2, segVisitList}};
static KeySegment segViewList[] = {{12, 4, SEG_UNSIGNED}, {16, 4, SEG_UNSIGNED}};
IndexDef idxTrafficViewList[1] = {IndexDef{12, 0, 1, 0, 0, 2, segViewList}};

// The ICU calls of orvanel-engine, bound on first use: the program defines each ICU C
// function it calls (folding, collation, normalization, character breaks and properties,
// regular expressions, number formats) as a forwarder to the system's libicuuc or
// libicui18n, loaded the first time any of its functions runs. Commands that compare or cut
// no Unicode text (ping, route, most computer verbs) never map or relocate ICU and its data;
// the ones that do use the system's shared copy, so its security updates apply as before
// (library_on_demand.h). The programs call ICU through its C API only.
#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/unum.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

#include "engine/on_demand/library_on_demand.h"

namespace {

constexpr const char *kCommon = "libicuuc.so." U_ICU_VERSION_SHORT;
constexpr const char *kInternational = "libicui18n.so." U_ICU_VERSION_SHORT;

}  // namespace

#define ORVANEL_ICU_UC(...) ORVANEL_LIBRARY_ON_DEMAND(kCommon, __VA_ARGS__)
#define ORVANEL_ICU_I18N(...) ORVANEL_LIBRARY_ON_DEMAND(kInternational, __VA_ARGS__)

ORVANEL_ICU_UC(UBool, u_isUWhiteSpace, (UChar32 c), (c))
ORVANEL_ICU_UC(UBool, u_hasBinaryProperty, (UChar32 c, UProperty which), (c, which))
ORVANEL_ICU_UC(int32_t, u_getIntPropertyValue, (UChar32 c, UProperty which), (c, which))
ORVANEL_ICU_UC(int8_t, u_charType, (UChar32 c), (c))
ORVANEL_ICU_UC(const char *, u_errorName, (UErrorCode code), (code))
ORVANEL_ICU_UC(int32_t, u_strFoldCase,
               (UChar * dest, int32_t destCapacity, const UChar *src, int32_t srcLength,
                uint32_t options, UErrorCode *pErrorCode),
               (dest, destCapacity, src, srcLength, options, pErrorCode))
ORVANEL_ICU_UC(int32_t, u_strToLower,
               (UChar * dest, int32_t destCapacity, const UChar *src, int32_t srcLength,
                const char *locale, UErrorCode *pErrorCode),
               (dest, destCapacity, src, srcLength, locale, pErrorCode))
ORVANEL_ICU_UC(char *, u_strToUTF8,
               (char *dest, int32_t destCapacity, int32_t *pDestLength, const UChar *src,
                int32_t srcLength, UErrorCode *pErrorCode),
               (dest, destCapacity, pDestLength, src, srcLength, pErrorCode))
ORVANEL_ICU_UC(UChar *, u_strFromUTF8,
               (UChar * dest, int32_t destCapacity, int32_t *pDestLength, const char *src,
                int32_t srcLength, UErrorCode *pErrorCode),
               (dest, destCapacity, pDestLength, src, srcLength, pErrorCode))
ORVANEL_ICU_UC(UChar32, utf8_nextCharSafeBody,
               (const uint8_t *s, int32_t *pi, int32_t length, UChar32 c, UBool strict),
               (s, pi, length, c, strict))
ORVANEL_ICU_UC(UChar32, utf8_prevCharSafeBody,
               (const uint8_t *s, int32_t start, int32_t *pi, UChar32 c, UBool strict),
               (s, start, pi, c, strict))
ORVANEL_ICU_UC(UCaseMap *, ucasemap_open,
               (const char *locale, uint32_t options, UErrorCode *pErrorCode),
               (locale, options, pErrorCode))
ORVANEL_ICU_UC(void, ucasemap_close, (UCaseMap * csm), (csm))
ORVANEL_ICU_UC(int32_t, ucasemap_utf8ToUpper,
               (const UCaseMap *csm, char *dest, int32_t destCapacity, const char *src,
                int32_t srcLength, UErrorCode *pErrorCode),
               (csm, dest, destCapacity, src, srcLength, pErrorCode))
ORVANEL_ICU_UC(int32_t, ucasemap_utf8ToLower,
               (const UCaseMap *csm, char *dest, int32_t destCapacity, const char *src,
                int32_t srcLength, UErrorCode *pErrorCode),
               (csm, dest, destCapacity, src, srcLength, pErrorCode))
ORVANEL_ICU_UC(UText *, utext_openUTF8,
               (UText * ut, const char *s, int64_t length, UErrorCode *status),
               (ut, s, length, status))
ORVANEL_ICU_UC(UText *, utext_close, (UText * ut), (ut))
ORVANEL_ICU_UC(UBreakIterator *, ubrk_open,
               (UBreakIteratorType type, const char *locale, const UChar *text, int32_t textLength,
                UErrorCode *status),
               (type, locale, text, textLength, status))
ORVANEL_ICU_UC(void, ubrk_close, (UBreakIterator * bi), (bi))
ORVANEL_ICU_UC(void, ubrk_setUText, (UBreakIterator * bi, UText *text, UErrorCode *status),
               (bi, text, status))
ORVANEL_ICU_UC(int32_t, ubrk_first, (UBreakIterator * bi), (bi))
ORVANEL_ICU_UC(int32_t, ubrk_next, (UBreakIterator * bi), (bi))
ORVANEL_ICU_UC(const UNormalizer2 *, unorm2_getNFCInstance, (UErrorCode * pErrorCode), (pErrorCode))
ORVANEL_ICU_UC(const UNormalizer2 *, unorm2_getInstance,
               (const char *packageName, const char *name, UNormalization2Mode mode,
                UErrorCode *pErrorCode),
               (packageName, name, mode, pErrorCode))
ORVANEL_ICU_UC(int32_t, unorm2_normalize,
               (const UNormalizer2 *norm2, const UChar *src, int32_t length, UChar *dest,
                int32_t capacity, UErrorCode *pErrorCode),
               (norm2, src, length, dest, capacity, pErrorCode))
ORVANEL_ICU_UC(UBool, unorm2_isNormalized,
               (const UNormalizer2 *norm2, const UChar *s, int32_t length, UErrorCode *pErrorCode),
               (norm2, s, length, pErrorCode))
ORVANEL_ICU_UC(int32_t, unorm2_getDecomposition,
               (const UNormalizer2 *norm2, UChar32 c, UChar *decomposition, int32_t capacity,
                UErrorCode *pErrorCode),
               (norm2, c, decomposition, capacity, pErrorCode))
ORVANEL_ICU_UC(const char *, uloc_getDefault, (void), ())
ORVANEL_ICU_UC(int32_t, uloc_getLanguage,
               (const char *localeID, char *language, int32_t languageCapacity, UErrorCode *err),
               (localeID, language, languageCapacity, err))
ORVANEL_ICU_I18N(UCollator *, ucol_open, (const char *loc, UErrorCode *status), (loc, status))
ORVANEL_ICU_I18N(void, ucol_close, (UCollator * coll), (coll))
ORVANEL_ICU_I18N(void, ucol_setAttribute,
                 (UCollator * coll, UColAttribute attr, UColAttributeValue value,
                  UErrorCode *status),
                 (coll, attr, value, status))
ORVANEL_ICU_I18N(UCollationResult, ucol_strcollUTF8,
                 (const UCollator *coll, const char *source, int32_t sourceLength,
                  const char *target, int32_t targetLength, UErrorCode *status),
                 (coll, source, sourceLength, target, targetLength, status))
ORVANEL_ICU_I18N(URegularExpression *, uregex_open,
                 (const UChar *pattern, int32_t patternLength, uint32_t flags, UParseError *pe,
                  UErrorCode *status),
                 (pattern, patternLength, flags, pe, status))
ORVANEL_ICU_I18N(URegularExpression *, uregex_openC,
                 (const char *pattern, uint32_t flags, UParseError *pe, UErrorCode *status),
                 (pattern, flags, pe, status))
ORVANEL_ICU_I18N(void, uregex_close, (URegularExpression * regexp), (regexp))
ORVANEL_ICU_I18N(void, uregex_setText,
                 (URegularExpression * regexp, const UChar *text, int32_t textLength,
                  UErrorCode *status),
                 (regexp, text, textLength, status))
ORVANEL_ICU_I18N(void, uregex_setUText,
                 (URegularExpression * regexp, UText *text, UErrorCode *status),
                 (regexp, text, status))
ORVANEL_ICU_I18N(UBool, uregex_findNext, (URegularExpression * regexp, UErrorCode *status),
                 (regexp, status))
ORVANEL_ICU_I18N(UBool, uregex_lookingAt,
                 (URegularExpression * regexp, int32_t startIndex, UErrorCode *status),
                 (regexp, startIndex, status))
ORVANEL_ICU_I18N(int64_t, uregex_start64,
                 (URegularExpression * regexp, int32_t groupNum, UErrorCode *status),
                 (regexp, groupNum, status))
ORVANEL_ICU_I18N(int64_t, uregex_end64,
                 (URegularExpression * regexp, int32_t groupNum, UErrorCode *status),
                 (regexp, groupNum, status))
ORVANEL_ICU_I18N(UNumberFormat *, unum_open,
                 (UNumberFormatStyle style, const UChar *pattern, int32_t patternLength,
                  const char *locale, UParseError *parseErr, UErrorCode *status),
                 (style, pattern, patternLength, locale, parseErr, status))
ORVANEL_ICU_I18N(void, unum_close, (UNumberFormat * fmt), (fmt))
ORVANEL_ICU_I18N(void, unum_setAttribute,
                 (UNumberFormat * fmt, UNumberFormatAttribute attr, int32_t newValue),
                 (fmt, attr, newValue))
ORVANEL_ICU_I18N(void, unum_setTextAttribute,
                 (UNumberFormat * fmt, UNumberFormatTextAttribute tag, const UChar *newValue,
                  int32_t newValueLength, UErrorCode *status),
                 (fmt, tag, newValue, newValueLength, status))
ORVANEL_ICU_I18N(int32_t, unum_formatDouble,
                 (const UNumberFormat *fmt, double number, UChar *result, int32_t resultLength,
                  UFieldPosition *pos, UErrorCode *status),
                 (fmt, number, result, resultLength, pos, status))
ORVANEL_ICU_I18N(int32_t, unum_formatInt64,
                 (const UNumberFormat *fmt, int64_t number, UChar *result, int32_t resultLength,
                  UFieldPosition *pos, UErrorCode *status),
                 (fmt, number, result, resultLength, pos, status))

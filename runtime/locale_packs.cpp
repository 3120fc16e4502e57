/*
 * Supplies the fixed table of pack names, each a bare file name without a folder.
 */
#include "runtime/locale_packs.h"

// The header's count and this list change together: a name too many does not compile, one too few
// leaves an empty name at the end.
const std::array<std::string_view, kClientLocalePackCount> kClientLocalePacks = {
    "en-US.pak", "am.pak",    "ar.pak",    "bg.pak",    "bn.pak",     "ca.pak",    "cs.pak",
    "da.pak",    "de.pak",    "el.pak",    "en-GB.pak", "es.pak",     "es-419.pak", "et.pak",
    "fa.pak",    "fi.pak",    "fil.pak",   "fr.pak",    "gu.pak",     "he.pak",    "hi.pak",
    "hr.pak",    "hu.pak",    "id.pak",    "it.pak",    "ja.pak",     "kn.pak",    "ko.pak",
    "lt.pak",    "lv.pak",    "ml.pak",    "mr.pak",    "ms.pak",     "nb.pak",    "nl.pak",
    "pl.pak",    "pt-BR.pak", "pt-PT.pak", "ro.pak",    "ru.pak",     "sk.pak",    "sl.pak",
    "sr.pak",    "sv.pak",    "sw.pak",    "ta.pak",    "te.pak",     "th.pak",    "tr.pak",
    "uk.pak",    "vi.pak",    "zh-CN.pak", "zh-TW.pak",
};

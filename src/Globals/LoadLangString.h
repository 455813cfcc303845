// Message localisation: the component's messages are written in Simplified Chinese
// (language "CHS"); LoadLangString turns one into the caller's language.
#pragma once

#include <string>
#include <string_view>

namespace Globals {

// Returns `text` in the language `languageId`. For "CHS" (any case, nothing around it)
// the text itself; otherwise the text as the suite's resource loader
// ("Z7UDUDEVUDA.Loader", resource family "qor") translates it. The loader is created on
// the first such call and cached for the calling thread; a failed creation leaves the
// cache empty, so the next call tries again.
// Never raises: any failure of the lookup yields `text` unchanged. The calling thread's
// pending error (orv::Err()) is left exactly as it was on entry, all five values.
std::string LoadLangString(std::string_view text, std::string_view languageId);

}  // namespace Globals

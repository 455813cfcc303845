// Message localisation through the suite's resource loader.
#include "Globals/LoadLangString.h"

#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace Globals {

namespace {
constexpr std::string_view kLoaderProgId = "Z7UDUDEVUDA.Loader";
constexpr std::string_view kResourceFamily = "qor";

// One loader per thread, kept for the thread's life.
orv::ObjectRef& CachedLoader() {
  thread_local orv::ObjectRef loader;
  return loader;
}

std::string Lookup(std::string_view text, std::string_view languageId) {
  orv::ObjectRef& loader = CachedLoader();
  if (!loader) loader = orv::CreateObject(kLoaderProgId);  // stays empty when this raises
  loader->put("ResFileBaseName", orv::Variant(kResourceFamily));
  loader->put("LanguageID", orv::Variant(languageId));
  return loader->call("LoadString", {orv::Variant(text)}).to_string();
}
}  // namespace

std::string LoadLangString(std::string_view text, std::string_view languageId) {
  const orv::ErrorInfo saved = orv::Err();
  const bool pending = saved.number != 0;

  std::string result;
  try {
    if (orv::UCase(languageId) == "CHS") {
      result = std::string(text);
    } else {
      result = Lookup(text, languageId);
    }
  } catch (...) {
    // The lookup failed, whatever the reason: the message stays as written.
    result = std::string(text);
  }

  if (pending) {
    orv::ErrorInfo& err = orv::Err();
    err.description = saved.description;
    err.help_context = saved.help_context;
    err.help_file = saved.help_file;
    err.source = saved.source;
    err.number = saved.number;
  } else {
    orv::ClearErr();
  }
  return result;
}

}  // namespace Globals

// The per-user registration store over the system store: look-ups fall through, writes
// stay in the per-user file, ORVPAINS_REGISTRY replaces both.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "platform/runtime/registration_store.h"
#include "support/temp_database.h"

namespace orv {
namespace {

// Fills the aggregate by position: class id, program id, library path, threading model, type
// library id, type library version and transaction attribute.
ClassRegistration Entry(std::string class_id, std::string prog_id, std::string library) {
  return {std::move(class_id), std::move(prog_id), std::move(library), "Apartment", "", "1.0", ""};
}

TEST(LayeredRegistrationStore, LooksUpThePerUserFileFirstThenTheSystemStoreAndWritesOnlyTheFirst) {
  orvtest::TempDir dir("orv-layered");
  std::string system = dir.File("var/lib/orvpains/registry");
  std::string user = dir.File("home/.config/orvpains/registry");
  // A store built from one path has no fallback, so these calls write the system file directly.
  // Each is a temporary, so the second entry joins the first through the file.
  RegistrationStore(system).Register(Entry("{1}", "A.Class", "/usr/lib/a.so"));
  RegistrationStore(system).Register(Entry("{2}", "B.Class", "/usr/lib/b.so"));
  RegistrationStore layered(user, system);
  EXPECT_EQ(layered.FindByProgId("b.class")->library_path, "/usr/lib/b.so");
  EXPECT_EQ(layered.FindByClassId("{1}")->library_path, "/usr/lib/a.so");
  EXPECT_FALSE(std::filesystem::exists(user));  // reading creates nothing

  // Registers a class the system store already has. The per-user entry now hides the system one,
  // whose own path stays as it was.
  layered.Register(Entry("{1}", "A.Class", "/home/me/build/lib/a.so"));
  EXPECT_EQ(layered.FindByProgId("A.Class")->library_path, "/home/me/build/lib/a.so");
  EXPECT_EQ(RegistrationStore(system).FindByProgId("A.Class")->library_path, "/usr/lib/a.so");
  auto all = layered.All();
  // The listing merges both files: {1} appears once, with its per-user path, followed by {2} from
  // the system store.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].library_path, "/home/me/build/lib/a.so");
  EXPECT_EQ(all[1].prog_id, "B.Class");

  // Removing the per-user entry uncovers the system entry again, so the class is still found.
  EXPECT_TRUE(layered.Unregister("{1}"));
  EXPECT_EQ(layered.FindByProgId("A.Class")->library_path, "/usr/lib/a.so");
  EXPECT_FALSE(layered.Unregister("{2}"));  // the system store is never written
  EXPECT_TRUE(RegistrationStore(system).FindByProgId("B.Class").has_value());
}

TEST(LayeredRegistrationStore, TheEnvironmentVariableReplacesBothStores) {
  const char* old = getenv("ORVPAINS_REGISTRY");
  // The value is copied because a later setenv may invalidate the pointer that getenv returned.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("ORVPAINS_REGISTRY", "/tmp/orv-only-this-store", 1);
  RegistrationStore with_variable = RegistrationStore::Default();
  EXPECT_EQ(with_variable.path(), "/tmp/orv-only-this-store");
  // An empty fallback path means that no second store is consulted.
  EXPECT_EQ(with_variable.fallback_path(), "");
  // The per-user location is used when this variable is absent, so it has to go before the next
  // Default call.
  unsetenv("ORVPAINS_REGISTRY");
  const char* old_config = getenv("XDG_CONFIG_HOME");
  std::optional<std::string> saved_config =
      old_config ? std::optional<std::string>(old_config) : std::nullopt;
  setenv("XDG_CONFIG_HOME", "/tmp/orv-config", 1);
  RegistrationStore per_user = RegistrationStore::Default();
  EXPECT_EQ(per_user.path(), "/tmp/orv-config/orvpains/registry");
  EXPECT_EQ(per_user.fallback_path(), RegistrationStore::SystemPath());
  EXPECT_EQ(RegistrationStore::SystemPath(), "/var/lib/orvpains/registry");
  // A variable that was not set before is removed, as setting it to an empty text would be a
  // different state for later tests.
  if (saved_config)
    setenv("XDG_CONFIG_HOME", saved_config->c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  if (saved)
    setenv("ORVPAINS_REGISTRY", saved->c_str(), 1);
  else
    unsetenv("ORVPAINS_REGISTRY");
}

}  // namespace
}  // namespace orv

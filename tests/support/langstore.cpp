/*
 * Brings up the database subsystem before the text store and shuts them down in reverse; a failed
 * step skips the rest.
 */
#include "support/langstore.h"

#include "install/vsr.h"

namespace vtest {

LangStore::LangStore(std::initializer_list<std::pair<long, const char*>> texts) {
  ok_ = bInitDBSubsystem(10, 32) && bInitVSR(0, (dir_.path() + "/").c_str(), "testlang");
  for (const auto& t : texts) ok_ = ok_ && bSetVSR(t.first, t.second);
}

LangStore::~LangStore() {
  ShutdownVSR();
  bShutdownDBSubsystem();
}

}  // namespace vtest

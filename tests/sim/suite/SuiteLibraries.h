// The suite's stand-in libraries loaded by name as the module loads them, their entry points
// resolved into the module's own function types, on a fresh world.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "sim/world/Wireless.h"
#include "support/ModuleFixture.h"
#include "vendorapi/EntryPoints.h"

class SuiteTest : public testsupport::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    for (const char* name : {"KestoApi", "Quormalib", "Lumbrix"}) {
      std::string path = std::string(SV7_LIB_DIR) + "/lib" + name + ".so";
      void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(h, nullptr) << dlerror();
      m_libs.push_back(h);
    }
  }
  void TearDown() override {
    WorldTest::TearDown();
    for (void* h : m_libs) dlclose(h);
  }

  // An entry point by its exported name, as the module's function type.
  template <typename Fn>
  Fn Entry(const char* name) {
    for (void* h : m_libs)
      if (void* p = dlsym(h, name)) return reinterpret_cast<Fn>(p);
    ADD_FAILURE() << name << " is not exported";
    return nullptr;
  }

  static sim::Wireless& Model() { return sim::W().Wifi(); }

 private:
  std::vector<void*> m_libs;
};

#define SUITE_ENTRY(name) Entry<vendor::PFN_##name>(#name)

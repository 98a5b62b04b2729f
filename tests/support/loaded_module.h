// The module of this build loaded as a host loads it: dlopen, then dlsym of its one
// export. For test programs built with the C header's folder.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/build_dir.h"
#include "vantrel_bmp_corners.h"

namespace vantrel {

inline const std::string BuiltModulePath = BuiltFile("VantrelBMPCorners.so");

// A test that calls BMPCorners through the pointer a host gets.
class LoadedModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        module_.reset(dlopen(BuiltModulePath.c_str(), RTLD_NOW | RTLD_LOCAL));
        ASSERT_NE(module_, nullptr) << dlerror();
        corners = reinterpret_cast<BMPCornersFunction>(dlsym(module_.get(), "BMPCorners"));
        ASSERT_NE(corners, nullptr) << dlerror();
    }

    BMPCornersFunction corners = nullptr;

  private:
    struct Closer {
        void operator()(void* handle) const { dlclose(handle); }
    };
    std::unique_ptr<void, Closer> module_;
};

}  // namespace vantrel

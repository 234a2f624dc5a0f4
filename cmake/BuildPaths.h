// The absolute folders of this build. Their values live in the one generated source, BuildPaths.cpp, so this
// header reads the same in every clone: the sources that include it still share the compiler cache's objects
// and compile in their unity batches; only that small generated source differs between clones.
#pragma once

namespace trovex::buildpaths {
extern const char* const kSourceDir;
extern const char* const kResourcesDir;
extern const char* const kProgramPath;
extern const char* const kScreenshotsDir;
extern const char* const kStandinPath;
extern const char* const kPhoneStandinPath;
}  // namespace trovex::buildpaths

#define TROVEX_SOURCE_DIR (::trovex::buildpaths::kSourceDir)
#define TROVEX_RESOURCES_DIR (::trovex::buildpaths::kResourcesDir)
#define TROVEX_PROGRAM_PATH (::trovex::buildpaths::kProgramPath)
#define TROVEX_SCREENSHOTS_DIR (::trovex::buildpaths::kScreenshotsDir)
#define TROVEX_STANDIN_PATH (::trovex::buildpaths::kStandinPath)
#define TROVEX_PHONE_STANDIN_PATH (::trovex::buildpaths::kPhoneStandinPath)

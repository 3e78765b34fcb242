#pragma once

// Where the tests find this build's programs and this checkout's folders.
// The values are defined in a source CMake generates into the build folder
// (tests/CMakeLists.txt), so no other file's compiled object depends on
// where the checkout lies.
namespace halvora::test::paths {

extern const char* const helperDir;
extern const char* const socketIoServerDir;
extern const char* const executable;
extern const char* const updateInstaller;
extern const char* const uiPngDir;
extern const char* const bundleDir;
extern const char* const resourcesDir;
extern const char* const testsDir;
extern const char* const fuzzCorpusDir;
extern const char* const loopbackAgent;
extern const char* const e2ePngDir;

}  // namespace halvora::test::paths

// The test helper programs' folder, the build's other programs and the
// folders the tests read or write, by the names the tests use.
#define HALVORA_TEST_HELPER_DIR ::halvora::test::paths::helperDir
#define HALVORA_SOCKETIO_SERVER_DIR ::halvora::test::paths::socketIoServerDir
#define HALVORA_EXECUTABLE ::halvora::test::paths::executable
#define HALVORA_UPDATE_INSTALLER ::halvora::test::paths::updateInstaller
#define HALVORA_UI_PNG_DIR ::halvora::test::paths::uiPngDir
#define HALVORA_BUNDLE_DIR ::halvora::test::paths::bundleDir
#define HALVORA_RESOURCES_DIR ::halvora::test::paths::resourcesDir
#define HALVORA_TESTS_DIR ::halvora::test::paths::testsDir
#define HALVORA_FUZZ_CORPUS_DIR ::halvora::test::paths::fuzzCorpusDir
#define HALVORA_LOOPBACK_AGENT ::halvora::test::paths::loopbackAgent
#define HALVORA_E2E_PNG_DIR ::halvora::test::paths::e2ePngDir

// The C interface of zplat/com.h and zplat/system.h (called from c_interface.c, compiled as
// C): the same results as the C++ functions, on the same per-thread apartment and the same
// process-wide debug sink.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zplat/com.h"
#include "zplat/system.h"

extern "C" {
// C linkage lets these names match the definitions compiled as C. A C symbol carries no parameter
// types, so the linker does not notice if a signature here drifts from its definition.
int32_t c_CoInitialize(void);
int32_t c_CoInitializeSta(void);
int32_t c_CoInitializeMta(void);
void c_CoUninitialize(void);
void c_SetDebugSink(zplat_DebugSink sink, void* context);
int c_ResultKind(int32_t hr);
}

namespace {

// Runs f on a thread that starts with no COM state and joins it before returning, so a test sees a
// count that begins at zero and calls made on that thread never overlap the caller's.
template <class F>
void OnNewThread(F f) {
    std::thread t(f);
    t.join();
}

TEST(ComCInterface, SameResultsAsTheCppFunctions) {
    OnNewThread([] {
        // Three of the four calls succeed and count (S_OK, S_FALSE, S_FALSE); the refused one does
        // not. The count is 3, so COM is still up after two uninitialisations and down after the
        // third.
        EXPECT_EQ(c_CoInitialize(), zplat::S_OK);
        EXPECT_EQ(c_CoInitialize(), zplat::S_FALSE);
        EXPECT_EQ(c_CoInitializeSta(), zplat::S_FALSE);
        EXPECT_EQ(c_CoInitializeMta(), zplat::RPC_E_CHANGED_MODE);
        EXPECT_TRUE(zplat::ComIsInitialized());
        c_CoUninitialize();
        c_CoUninitialize();
        EXPECT_TRUE(zplat::ComIsInitialized());
        c_CoUninitialize();
        EXPECT_FALSE(zplat::ComIsInitialized());
        c_CoUninitialize();  // at zero: nothing
        // The surplus call above must leave the count at zero: the next initialisation is again a
        // first one, and may choose the other apartment kind.
        EXPECT_EQ(c_CoInitializeMta(), zplat::S_OK);
        EXPECT_EQ(c_CoInitializeMta(), zplat::S_FALSE);
        EXPECT_EQ(c_CoInitialize(), zplat::RPC_E_CHANGED_MODE);
        c_CoUninitialize();
        c_CoUninitialize();
        EXPECT_FALSE(zplat::ComIsInitialized());
    });
}

TEST(ComCInterface, SharesTheApartmentWithTheCppInterface) {
    OnNewThread([] {
        EXPECT_EQ(c_CoInitialize(), zplat::S_OK);
        EXPECT_EQ(zplat::CoInitialize(nullptr), zplat::S_FALSE);
        EXPECT_EQ(zplat::CoInitializeEx(nullptr, zplat::COINIT_MULTITHREADED), zplat::RPC_E_CHANGED_MODE);
        zplat::CoUninitialize();
        c_CoUninitialize();
        EXPECT_FALSE(zplat::ComIsInitialized());
    });
    // Per thread, as the C++ state: another thread starts uninitialised.
    OnNewThread([] {
        EXPECT_EQ(c_CoInitializeMta(), zplat::S_OK);
        // The inner thread asks for the other kind while the outer one still holds its MTA. Shared
        // state would give RPC_E_CHANGED_MODE here.
        OnNewThread([] { EXPECT_EQ(c_CoInitialize(), zplat::S_OK); });
        c_CoUninitialize();
    });
}

TEST(ComCInterface, ResultCodesAreTheCppOnes) {
    EXPECT_EQ(ZPLAT_S_OK, zplat::S_OK);
    EXPECT_EQ(ZPLAT_S_FALSE, zplat::S_FALSE);
    EXPECT_EQ(ZPLAT_RPC_E_CHANGED_MODE, zplat::RPC_E_CHANGED_MODE);
    // The code has its top bit set and is negative as an int32_t, hence the cast before comparing
    // with the unsigned literal.
    EXPECT_EQ(static_cast<uint32_t>(ZPLAT_RPC_E_CHANGED_MODE), 0x80010106u);
    EXPECT_EQ(ZPLAT_COINIT_MULTITHREADED, zplat::COINIT_MULTITHREADED);
    EXPECT_EQ(ZPLAT_COINIT_APARTMENTTHREADED, zplat::COINIT_APARTMENTTHREADED);
    EXPECT_EQ(c_ResultKind(zplat::S_OK), 0);
    EXPECT_EQ(c_ResultKind(zplat::S_FALSE), 1);
    EXPECT_EQ(c_ResultKind(zplat::RPC_E_CHANGED_MODE), 2);
    EXPECT_EQ(c_ResultKind(zplat::E_FAIL), 3);
}

struct Collected {
    std::vector<std::string> texts;
};

// Copies the text, so nothing depends on the pointer after the call. The vector has no lock; the
// tests join each tracing thread before going on.
void Collect(const char* text, void* context) { static_cast<Collected*>(context)->texts.emplace_back(text); }

TEST(DebugSinkCInterface, SetsTheProcessWideSink) {
    Collected c;
    c_SetDebugSink(&Collect, &c);
    zplat::OutputDebugStringA("first");
    OnNewThread([] { zplat::OutputDebugStringA("from another thread"); });
    // The C++ setter replaces it, and the C one restores the default with null.
    Collected cpp;
    zplat::SetDebugSink(&Collect, &cpp);
    zplat::OutputDebugStringA("second");
    // Must come before the last text, which neither vector may receive, and before both locals
    // die, since the installed sink holds a pointer to one of them.
    c_SetDebugSink(nullptr, nullptr);
    zplat::OutputDebugStringA("to the system log");
    EXPECT_EQ(c.texts, (std::vector<std::string>{"first", "from another thread"}));
    EXPECT_EQ(cpp.texts, (std::vector<std::string>{"second"}));
}

}  // namespace

/* Fixture libraries for the plug-in tests, one per FIXTURE_* define. */
#include "plugins/mornbell_plugin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* What the host called, for the tests to read through dlsym. */
typedef struct FixtureCounts {
    /* plugin_collection_test.cpp declares the same structure again and reads this memory through
       it. Order and types of the fields must stay equal in both, or the tests read wrong counters. */
    int setHost, start, pause, resume, exitCalls, create, move, setActive, killActive;
    int lastX, lastY;
    const MornbellHost* host;
    void* page;
} FixtureCounts;

/* Starts zeroed, and each fixture library has its own copy, so the counts of two loaded plug-ins
   do not mix. */
static FixtureCounts counts;

/* Compiled as C, the function keeps its plain name, which is what dlsym looks up. */
FixtureCounts* FixtureCountsPP(void) {
    return &counts;
}

#if defined(FIXTURE_ABI2)
/* Written out by hand because this note must carry the interface number 2. It follows the ELF note
   layout: length of the owner, length of the description, type, then both contents. Nothing refers
   to the constant, so "used" keeps the compiler from dropping it. */
__attribute__((section(".note.mornbell"), aligned(4), used)) static const MornbellNote note = {
    sizeof(MORNBELL_NOTE_OWNER),
    sizeof(MornbellNoteDesc),
    MORNBELL_NOTE_TYPE,
    MORNBELL_NOTE_OWNER,
    {2, MORNBELL_PLUGIN_QT, "Abi two", "1.0"}};
#elif defined(FIXTURE_NEWER_QT)
/* Qt versions are coded as 0xMMmmpp, so adding 0x100 raises the minor version by one: 0x060402
   would become 0x060502. */
__attribute__((section(".note.mornbell"), aligned(4), used)) static const MornbellNote note = {
    sizeof(MORNBELL_NOTE_OWNER),
    sizeof(MornbellNoteDesc),
    MORNBELL_NOTE_TYPE,
    MORNBELL_NOTE_OWNER,
    {MORNBELL_PLUGIN_ABI, MORNBELL_PLUGIN_QT + 0x100, "Newer Qt", "1.0"}};
#elif defined(FIXTURE_OTHER_QT_MAJOR)
/* 0x050F02 is Qt 5.15.2 in the same coding, a different major version. */
__attribute__((section(".note.mornbell"), aligned(4), used)) static const MornbellNote note = {
    sizeof(MORNBELL_NOTE_OWNER),
    sizeof(MornbellNoteDesc),
    MORNBELL_NOTE_TYPE,
    MORNBELL_NOTE_OWNER,
    {MORNBELL_PLUGIN_ABI, 0x050F02, "Qt five", "1.0"}};
#elif !defined(FIXTURE_NO_NOTE)
MORNBELL_PLUGIN_NOTE(FIXTURE_NAME, "1.0")
#endif

#if defined(FIXTURE_NO_NOTE)
/* Runs on mapping: a host that maps this file leaves the marker. */
__attribute__((constructor)) static void WriteMarker(void) {
    const char* path = getenv("MORNBELL_FIXTURE_MARKER");
    if (path != NULL) {
        FILE* f = fopen(path, "w");
        if (f != NULL) {
            fputs("mapped\n", f);
            fclose(f);
        }
    }
}
#endif

#if defined(FIXTURE_UNRESOLVED)
/* Declared but defined nowhere, so the loader cannot resolve it and names this symbol in its
   error. */
void NotDefinedAnywhere(void);
void OnStartYourBackgroundActivityPP(void) {
    NotDefinedAnywhere();
}
#endif

#if defined(FIXTURE_NULL_NAME)
const char* OnGetYourNamePP(void) {
    return NULL;
}
const char* OnGetYourIconPP(void) {
    return NULL;
}
#endif

#if defined(FIXTURE_HUGE_NAME)
/* 100 KB: a name the host must cut; broken UTF-8 at the start. */
const char* OnGetYourNamePP(void) {
    static char name[100 * 1024 + 1];
    /* Filled on the first call only, as the first byte is not zero afterwards. The last byte of
       the static array is left out of the memset and stays the terminating zero. */
    if (name[0] == 0) {
        memset(name, 'a', sizeof(name) - 1);
        /* 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is "(" and cannot continue it. The host
           has to replace the first byte and keep the second. */
        name[0] = (char)0xC3;
        name[1] = (char)0x28;
    }
    return name;
}
#endif

#if defined(FIXTURE_CRASH)
/* Ends the process while the host starts its plug-ins. */
void OnStartYourBackgroundActivityPP(void) {
    abort();
}
#endif

#if defined(FIXTURE_EVERY)
void MornbellSetHostPP(const MornbellHost* host) {
    counts.setHost++;
    counts.host = host;
}
const char* OnGetYourNamePP(void) {
    return FIXTURE_NAME;
}
const char* OnGetYourIconPP(void) {
    return FIXTURE_ICON;
}
int OnGetYourName_LineInTxtFile(void) {
    return FIXTURE_NAME_LINE;
}
int OnGetYourShortName_LineInTxtFile(void) {
    return FIXTURE_SHORT_LINE;
}
float OnGetYour_Version(void) {
    return FIXTURE_VERSION;
}
void OnStartYourBackgroundActivityPP(void) {
    counts.start++;
}
void OnPauseAllBackgroundActivityPP(void) {
    counts.pause++;
}
void OnResumeAllBackgroundActivityPP(void) {
    counts.resume++;
}
void OnExitPP(void) {
    counts.exitCalls++;
}
int CreatePP(int x, int y, const MornbellPage* page) {
    counts.create++;
    counts.lastX = x;
    counts.lastY = y;
    /* The host states the size of its structure. The page pointer is read only if that size covers
       the structure known here; otherwise NULL is recorded. */
    counts.page = page->size >= sizeof(MornbellPage) ? page->page : NULL;
    return 1;
}
void OnMovePP(int x, int y) {
    counts.move++;
    counts.lastX = x;
    counts.lastY = y;
}
void OnSetActivatePP(void) {
    counts.setActive++;
}
void OnKillActivatePP(void) {
    counts.killActive++;
}
/* Aborts, so a host that calls this export ends the test process. */
void DoSomething_1PP(void) {
    abort();
}
#endif

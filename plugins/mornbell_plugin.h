/* The interface between Mornbell and a plug-in library (a shared object in
 * the Plugins folder). Every export below is optional: the host looks each
 * one up by its exact name and skips the ones a library lacks. All of them
 * use the C calling convention and are called on the main (UI) thread.
 *
 * A library must carry the note that MORNBELL_PLUGIN_NOTE puts into it: the
 * host reads it from the file before it maps the library, and a file without
 * it, or built for another interface version, machine or Qt, is never
 * loaded.
 */
#ifndef MORNBELL_PLUGIN_H
#define MORNBELL_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version. A host loads only libraries of its own version. */
#define MORNBELL_PLUGIN_ABI 1

/* Handed to CreatePP. Check size before reading a field added later. */
typedef struct MornbellPage {
    uint32_t size; /* sizeof(MornbellPage) of the host */
    uint32_t abi;  /* MORNBELL_PLUGIN_ABI of the host */
    /* The host page, a QWidget*: the plug-in creates its window as a child
     * of it. The host deletes the page (and so the plug-in's widgets) after
     * OnExitPP. */
    void* page;
} MornbellPage;

/* Handed to MornbellSetHostPP before any other call. The struct and every
 * text it points to live until the end of the process. The functions may
 * be called from any thread. */
typedef struct MornbellHost {
    uint32_t size; /* sizeof(MornbellHost) of the host */
    uint32_t abi;
    /* The text of a language line of the user's language, UTF-8; never
     * NULL. */
    const char* (*LanguageLine)(int line);
    /* Queues a text for the balloon beside the tray; 0 when the queue is
     * full. */
    int (*QueueBalloon)(const char* title, const char* text, uint32_t durationMs);
    /* Non-zero while the user has paused all background activity. */
    int (*Paused)(void);
    /* Non-zero once the program is ending: background threads stop. */
    int (*Stopping)(void);
    /* Folders, each ending in '/': the install folder and Plugins. */
    const char* programFolder;
    const char* pluginsFolder;
} MornbellHost;

/* Marks an export; with -fvisibility=hidden only these leave the library.
 *     MORNBELL_PLUGIN_EXPORT const char* OnGetYourNamePP(void) { ... }
 */
#ifdef __cplusplus
#define MORNBELL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define MORNBELL_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* The exports by their exact names. The host resolves each with dlsym and
 * calls only those a library has. */
MORNBELL_PLUGIN_EXPORT void MornbellSetHostPP(const MornbellHost* host); /* first of all */
MORNBELL_PLUGIN_EXPORT const char* OnGetYourNamePP(void);
/* An image file (SVG or PNG), relative to the library's folder. */
MORNBELL_PLUGIN_EXPORT const char* OnGetYourIconPP(void);
MORNBELL_PLUGIN_EXPORT int OnGetYourName_LineInTxtFile(void);      /* 0: none */
MORNBELL_PLUGIN_EXPORT int OnGetYourShortName_LineInTxtFile(void); /* 0: none */
MORNBELL_PLUGIN_EXPORT float OnGetYour_Version(void);
MORNBELL_PLUGIN_EXPORT void OnStartYourBackgroundActivityPP(void);
MORNBELL_PLUGIN_EXPORT void OnPauseAllBackgroundActivityPP(void);
MORNBELL_PLUGIN_EXPORT void OnResumeAllBackgroundActivityPP(void);
MORNBELL_PLUGIN_EXPORT void OnExitPP(void);
/* x, y: the screen position of the page; the page's widget is in `page`. */
MORNBELL_PLUGIN_EXPORT int CreatePP(int x, int y, const MornbellPage* page);
MORNBELL_PLUGIN_EXPORT void OnMovePP(int x, int y);
MORNBELL_PLUGIN_EXPORT void OnSetActivatePP(void);
MORNBELL_PLUGIN_EXPORT void OnKillActivatePP(void);
/* Reserved: resolved, never called. */
MORNBELL_PLUGIN_EXPORT void DoSomething_1PP(void);
MORNBELL_PLUGIN_EXPORT void DoSomething_2PP(void);
MORNBELL_PLUGIN_EXPORT void DoSomething_3PP(void);

typedef void (*MornbellSetHostFn)(const MornbellHost* host);
typedef const char* (*MornbellNameFn)(void);
typedef const char* (*MornbellIconFn)(void);
typedef int (*MornbellLineFn)(void);
typedef float (*MornbellVersionFn)(void);
typedef void (*MornbellVoidFn)(void);
typedef int (*MornbellCreateFn)(int x, int y, const MornbellPage* page);
typedef void (*MornbellMoveFn)(int x, int y);

/* The note: an ELF note of type 1 and owner "Mornbell" whose description
 * is this struct. */
#define MORNBELL_NOTE_OWNER "Mornbell"
#define MORNBELL_NOTE_TYPE 1
#define MORNBELL_NOTE_NAME_SIZE 64
#define MORNBELL_NOTE_VERSION_SIZE 16

typedef struct MornbellNoteDesc {
    uint32_t abi;
    uint32_t qtVersion;                       /* 0xMMmmpp of the Qt the library was built against */
    char name[MORNBELL_NOTE_NAME_SIZE];       /* zero-terminated */
    char version[MORNBELL_NOTE_VERSION_SIZE]; /* zero-terminated */
} MornbellNoteDesc;

typedef struct MornbellNote {
    uint32_t nameSize; /* 9: "Mornbell" and its terminator */
    uint32_t descSize; /* sizeof(MornbellNoteDesc) */
    uint32_t type;
    char owner[12]; /* padded to four bytes */
    MornbellNoteDesc desc;
} MornbellNote;

/* The Qt version the library is built against: QT_VERSION of the Qt headers
 * the source file includes (read where the note macro is used), unless
 * MORNBELL_PLUGIN_QT is defined otherwise. */
#ifndef MORNBELL_PLUGIN_QT
#define MORNBELL_PLUGIN_QT QT_VERSION
#endif

/* Put once into one source file of the library:
 *     MORNBELL_PLUGIN_NOTE("Chores", "1.0")
 */
#define MORNBELL_PLUGIN_NOTE(pluginName, pluginVersion)                                            \
    __attribute__((section(".note.mornbell"), aligned(4),                                          \
                   used)) static const MornbellNote mornbellPluginNote = {                         \
        sizeof(MORNBELL_NOTE_OWNER),                                                               \
        sizeof(MornbellNoteDesc),                                                                  \
        MORNBELL_NOTE_TYPE,                                                                        \
        MORNBELL_NOTE_OWNER,                                                                       \
        {MORNBELL_PLUGIN_ABI, MORNBELL_PLUGIN_QT, pluginName, pluginVersion}};

#ifdef __cplusplus
}
#endif

#endif /* MORNBELL_PLUGIN_H */

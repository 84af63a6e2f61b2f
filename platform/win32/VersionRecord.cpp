// The version record of the module this file is compiled into, as an ELF
// note (owner "QIRO", type 1) that the loader maps with the module, so
// GetModuleVersionRecord finds it through the module's program headers. Added
// to a target by qiro_module_version(), which defines the QIRO_VERSION_*
// values.
#define QIRO_VERSION_TEXT2(x) #x
#define QIRO_VERSION_TEXT(x) QIRO_VERSION_TEXT2(x)

__asm__(
    ".pushsection .note.qiro.version,\"a\",@note\n"
    ".balign 4\n"
    ".long 5\n"     // owner name size, "QIRO" and its null
    ".long 16\n"    // record size
    ".long 1\n"     // note type: version record
    ".asciz \"QIRO\"\n"
    ".balign 4\n"
    ".long 0x5149524F\n"  // kVersionRecordMagic
    ".short " QIRO_VERSION_TEXT(QIRO_VERSION_MAJOR) "\n"
    ".short " QIRO_VERSION_TEXT(QIRO_VERSION_MINOR) "\n"
    ".short " QIRO_VERSION_TEXT(QIRO_VERSION_BUILD) "\n"
    ".short " QIRO_VERSION_TEXT(QIRO_VERSION_REVISION) "\n"
    ".long " QIRO_VERSION_TEXT(QIRO_VERSION_DEBUG) "\n"
    ".balign 4\n"
    ".popsection\n");

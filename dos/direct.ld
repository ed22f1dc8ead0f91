/* The file services of system.h in the MS-DOS programs: the platform's own
   (system_platform.h), each bound to its name here at the link, so that nothing stands in
   between. This is what system_direct.cpp does on the other platforms, whose wrappers
   would cost a .COM two hundred bytes. A program with the fault seam in front leaves this
   file out. */
_ZN6textio3sys13open_existingEPKc = _ZN6textio3sys8platform13open_existingEPKc;
_ZN6textio3sys15create_or_emptyEPKc = _ZN6textio3sys8platform15create_or_emptyEPKc;
_ZN6textio3sys4readEtPht = _ZN6textio3sys8platform4readEtPht;
_ZN6textio3sys5writeEtPKht = _ZN6textio3sys8platform5writeEtPKht;
_ZN6textio3sys5closeEt = _ZN6textio3sys8platform5closeEt;
_ZN6textio3sys19is_character_deviceEt = _ZN6textio3sys8platform19is_character_deviceEt;

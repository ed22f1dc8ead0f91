// parrestore's console texts, byte for byte; the Cyrillic ones in code page 866. The
// program and its tests take them from here.
#pragma once

namespace parrestore::messages {

// "Поиск и восстановление абзацев."
inline constexpr char title[] =
    "\x8f\xae\xa8\xe1\xaa\x20\xa8\x20\xa2\xae\xe1\xe1\xe2\xa0\xad\xae\xa2\xab\xa5\xad\xa8"
    "\xa5\x20\xa0\xa1\xa7\xa0\xe6\xa5\xa2\x2e";
// "Укажите вх/вых файлы и правую границу"
inline constexpr char usage[] =
    "\x93\xaa\xa0\xa6\xa8\xe2\xa5\x20\xa2\xe5\x2f\xa2\xeb\xe5\x20\xe4\xa0\xa9\xab\xeb\x20"
    "\xa8\x20\xaf\xe0\xa0\xa2\xe3\xee\x20\xa3\xe0\xa0\xad\xa8\xe6\xe3";
inline constexpr char usage_note[] = "For internal use of Velmora";
// "Надо указать целое число в качестве третьего параметра"
inline constexpr char margin_needed[] =
    "\x8d\xa0\xa4\xae\x20\xe3\xaa\xa0\xa7\xa0\xe2\xec\x20\xe6\xa5\xab\xae\xa5\x20\xe7\xa8"
    "\xe1\xab\xae\x20\xa2\x20\xaa\xa0\xe7\xa5\xe1\xe2\xa2\xa5\x20\xe2\xe0\xa5\xe2\xec\xa5"
    "\xa3\xae\x20\xaf\xa0\xe0\xa0\xac\xa5\xe2\xe0\xa0";
inline constexpr char cannot_open[] = "can't open ";
inline constexpr char cannot_write[] = "can't write ";
inline constexpr char farewell[] = "Have a nice day!";

}  // namespace parrestore::messages

// parsplit's console texts, byte for byte, each written once; the Cyrillic ones in code
// page 866.
#pragma once

namespace parsplit::messages {

// "Из одного файла делает много, по параграфам"
inline constexpr char title[] =
    "\x88\xa7\x20\xae\xa4\xad\xae\xa3\xae\x20\xe4\xa0\xa9\xab\xa0\x20\xa4\xa5\xab\xa0\xa5"
    "\xe2\x20\xac\xad\xae\xa3\xae\x2c\x20\xaf\xae\x20\xaf\xa0\xe0\xa0\xa3\xe0\xa0\xe4\xa0\xac";
// "Укажите исх. имя файла в командной строке"
inline constexpr char usage[] =
    "\x93\xaa\xa0\xa6\xa8\xe2\xa5\x20\xa8\xe1\xe5\x2e\x20\xa8\xac\xef\x20\xe4\xa0\xa9\xab"
    "\xa0\x20\xa2\x20\xaa\xae\xac\xa0\xad\xa4\xad\xae\xa9\x20\xe1\xe2\xe0\xae\xaa\xa5";
inline constexpr char opening[] = "opening ";
inline constexpr char ellipsis[] = "... ";
inline constexpr char confirmation[] = "OK";

}  // namespace parsplit::messages

// How the table engine and the file services word their errors, so that every
// message names the file and the fault the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt::dbf {

// "Damaged table CUSTOMER.DBF: record length 120 is not 1 + the sum of the
// field widths (119)". Kind damaged: the file is not what its format says.
[[noreturn]] void damaged(const std::string& path, std::string_view fault);

// "CUSTOMER.DBF is a dBASE 7 table (version byte 0x04), which this program
// does not support". Kind unsupported: a sound table of a format this engine
// does not read; `format` names it ("dBASE 7"), `version` is its first byte.
[[noreturn]] void unsupported(const std::string& path, std::string_view format, std::uint8_t version);

// "Cannot write CUSTOMER.DBF: No space left on device". Kind file, with errno.
// `operation` is a verb ("open", "read", "write", "copy ... to"); `more` is
// appended to the description.
[[noreturn]] void os_failure(std::string_view operation, const std::string& path, int errnum,
                             bool can_retry = false, std::string_view more = {});

// A table routine used where it does not apply ("DBSKIP: no table is open").
[[noreturn]] void misuse(std::string_view routine, std::string_view fault);

}  // namespace rt::dbf

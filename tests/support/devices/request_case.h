#pragma once
// A row of a table of port requests for the parser: the text, whether it is
// accepted, and the request it then names.

#include <initializer_list>
#include <ostream>

#include "ports/port_request.h"

namespace ostrel::testing {

struct RequestCase {
    const char* name;
    const char* text;
    bool accepted;
    // The request an accepted text names.
    PortRequest::Kind kind;
    const char* device;
    const char* serial;
};

void PrintTo(const RequestCase& c, std::ostream* os);

// Checks what ParsePortRequest makes of `c.text`: accepted, the kind, device
// and serial of the row, written back as the same text; refused, no request
// and a reason holding every one of `refusal`.
void ExpectParsed(const RequestCase& c, std::initializer_list<const char*> refusal);

}  // namespace ostrel::testing

#pragma once

#include <string>

#include <KorvaneSDK.h>

// Text of every public result code.
class Error {
public:
    static std::string toString(kvn_error_t code);
    static std::string toString(int code);
};

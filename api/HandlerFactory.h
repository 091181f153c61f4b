#pragma once

#include <memory>

class IHandler;
class SerializedContext;

// Builds the back-end of each type. It lives above the back-ends so that
// their base class need not know them.
class HandlerFactory {
public:
    // A new back-end of the given IHandler::HandlerType, or null for an unknown type.
    static std::unique_ptr<IHandler> make(int type, SerializedContext* context);
};

#include "api/HandlerFactory.h"

#include "handlers/HandlerASH.h"
#include "handlers/HandlerStreaming.h"
#include "handlers/HandlerUnavailable.h"

std::unique_ptr<IHandler> HandlerFactory::make(int type, SerializedContext* context)
{
    switch (type) {
    case IHandler::eHandlerStreaming:
        return std::make_unique<HandlerStreaming>(context);
    case IHandler::eHandlerASH:
        return std::make_unique<HandlerASH>(context);
    case IHandler::eHandlerCommands:
        // Not part of this build yet: a stand-in refuses what it cannot do.
        return std::make_unique<HandlerUnavailable>(static_cast<IHandler::HandlerType>(type), context);
    default:
        return nullptr;
    }
}

/*
 * Maps a handler type code to a newly built back-end that shares the caller's serialized context.
 * Unknown codes yield null, which callers must check.
 */
#include "api/HandlerFactory.h"

#include "handlers/HandlerASH.h"
#include "handlers/HandlerCommands.h"
#include "handlers/HandlerStreaming.h"

std::unique_ptr<IHandler> HandlerFactory::make(int type, SerializedContext* context)
{
    switch (type) {
    case IHandler::eHandlerStreaming:
        return std::make_unique<HandlerStreaming>(context);
    case IHandler::eHandlerASH:
        return std::make_unique<HandlerASH>(context);
    case IHandler::eHandlerCommands:
        return std::make_unique<HandlerCommands>(context);
    default:
        return nullptr;
    }
}

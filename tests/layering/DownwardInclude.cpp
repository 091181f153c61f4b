// Written as a file of transport/ would be: the layers below it are in reach.
#include "core/Logger.h"
#include "protocol/Framing.h"
#include "transport/IHidCom.h"

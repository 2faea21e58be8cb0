#include "platform/connector.h"

// Planted: the trace writer reaching up to the service.
#include "service/ServiceModule.h"

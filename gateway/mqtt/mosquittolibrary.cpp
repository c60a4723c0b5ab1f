/*
 * Ties libmosquitto's global set-up and clean-up to the lifetime of an object.
 */
#include "mosquittolibrary.h"

#include <mosquitto.h>

namespace gateway {

MosquittoLibrary::MosquittoLibrary()
{
    mosquitto_lib_init();
}

MosquittoLibrary::~MosquittoLibrary()
{
    mosquitto_lib_cleanup();
}

} // namespace gateway

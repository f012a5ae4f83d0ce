/*
 * Creates the shared generator on the first call; later calls return the same one.
 */
#include "platform/Random.h"

std::shared_ptr<IRandom> ProcessRandom() {
    static const std::shared_ptr<IRandom> instance = std::make_shared<SystemRandom>();
    return instance;
}

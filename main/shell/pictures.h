#pragma once
#include "platform/pictures.h"

#pragma once
#include "platform/recordtextedit.h"

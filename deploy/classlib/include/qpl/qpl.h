// The deploy class library: text, arrays, maps and the tokenizer.
#pragma once

#include "qpl/array.h"
#include "qpl/hash_maps.h"
#include "qpl/index_exception.h"
#include "qpl/string.h"
#include "qpl/string_tokenizer.h"

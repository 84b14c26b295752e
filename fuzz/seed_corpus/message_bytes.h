// Messages as the bytes of seeds: every registered class encoded through
// the registry, fresh and filled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/seed_corpus/seed_folder.h"
#include "message/basemsg.h"

// Head and body; empty when the store fails.
Bytes Encode(BaseMsg& msg);
// The message the bytes decode to whole through the registry, or null.
std::unique_ptr<BaseMsg> Decode(const Bytes& bytes);

// Every registered type id, in order.
std::vector<uint16_t> RegisteredIds();
std::string ClassName(uint16_t id);

// A fresh instance of the class encoded, given the nested elements that
// the filler cannot make (a train's records, stops and engines) and the
// least its decode asks for (an event's type, a display package's byte);
// else the shortest body of zeros that decodes. Empty when nothing does.
Bytes FreshMessage(uint16_t id);

// The fresh message with as much of it set as its decode takes: each body
// byte in turn becomes a letter, or 1, where the bytes still decode; a
// count or a length that takes neither gets one element (zeros behind it)
// where some short run of zeros makes the bytes decode, and the scan goes
// on into what was added. Encoded again from the decoded message, so the
// bytes are the class's own. Empty when the class has no fresh message.
// Each class is filled once; later calls return the same bytes.
Bytes FilledMessage(uint16_t id);

// The bytes of one frame: the package envelope of desc and the messages
// behind it.
Bytes Frame(const struct MSG_PARA_STRUCT& desc, const Bytes& messages);

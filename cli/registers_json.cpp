// SPDX-License-Identifier: MIT
#include "cli/registers_json.h"

#include "model/register_image.h"
#include "ops/register_ops.h"

JsonWriter RegistersJson(std::span<const std::uint8_t, 8> registers) {
    JsonWriter json;
    json.BeginObject().Key("registers").IntArray(registers).Key("fields").BeginObject();
    for (const Field* field : AllFields())
        json.Key(field->name).Int(Decode(*field, registers.data()));
    json.EndObject().EndObject();
    return json;
}

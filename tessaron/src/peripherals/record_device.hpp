#pragma once
// The save and restore every device shares: the device's fields() list
// drives both, and a restore decodes into a copy that is validated before it
// replaces the device, so a bad record changes nothing.

#include "common/types.hpp"
#include "state/codec.hpp"

namespace tessaron {

template <class Self, class Interface>
class RecordDevice : public Interface {
 public:
  Bytes save_state() const override { return state::encode_state(self()); }

  Status load_state(ByteView bytes) override {
    Self fresh = self();
    if (Status s = state::decode_state(bytes, fresh); !s) return s;
    if constexpr (requires { fresh.validate(); }) {
      if (Status s = fresh.validate(); !s) return s;
    }
    const_cast<Self&>(self()) = std::move(fresh);
    return {};
  }

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace tessaron

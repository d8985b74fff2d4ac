#pragma once
// The save and restore every device shares: the device's fields() list
// drives both, and a restore decodes into a copy that is validated before it
// replaces the device, so a bad record changes nothing.

#include <memory>

#include "common/types.hpp"
#include "state/codec.hpp"

namespace tessaron {

template <class Self, class Interface>
class RecordDevice : public Interface {
 public:
  Bytes save_state() const override { return state::encode_state(self()); }

  Status load_state(ByteView bytes) override {
    auto fresh = prepare_state(bytes);
    if (!fresh) return Error{fresh.error()};
    commit_state(std::move(*fresh.value()));
    return {};
  }

  // Decodes into a copy of this device (the fields the record does not hold
  // keep their values) and validates it.
  Result<std::unique_ptr<Interface>> prepare_state(ByteView bytes) const override {
    auto fresh = std::make_unique<Self>(self());
    if (Status s = state::decode_state(bytes, *fresh); !s) return Error{s.error()};
    if constexpr (requires { fresh->validate(); }) {
      if (Status s = fresh->validate(); !s) return Error{s.error()};
    }
    return std::unique_ptr<Interface>(std::move(fresh));
  }
  // `prepared` comes from this type's prepare_state.
  void commit_state(Interface&& prepared) override {
    const_cast<Self&>(self()) = std::move(static_cast<Self&>(prepared));
  }

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace tessaron

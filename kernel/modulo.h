#ifndef GP_KERNEL_MODULO_H_
#define GP_KERNEL_MODULO_H_

#include <cstdint>

// x mod d for any 32-bit x by two multiplications, with the constant made
// once per divisor (the method of Lemire, Kaser and Kurz): the member and
// node draws of the hot loops without a division each.
class Modulo {
 public:
  Modulo() = default;
  explicit Modulo(std::uint32_t d) : d_(d), m_(~std::uint64_t{0} / d + 1) {}
  std::uint32_t operator()(std::uint32_t x) const {
    // The upper 64 bits of the 96-bit product (m * x mod 2^64) * d.
    const std::uint64_t low = m_ * x;
    const std::uint64_t d = d_;
    return static_cast<std::uint32_t>(
        ((low >> 32) * d + (((low & 0xFFFFFFFFu) * d) >> 32)) >> 32);
  }
  std::uint32_t Divisor() const { return d_; }

 private:
  std::uint32_t d_ = 1;
  std::uint64_t m_ = 0;
};

#endif  // GP_KERNEL_MODULO_H_

// raw_deflate_aes.cpp -- the floor for making a package: each file's CRC and raw deflate at level 6, the
// deflate output AES-256-CBC encrypted on the fly, in one pass and without any archive around it.
//
// usage: bench_raw_deflate_aes OUT FILE...   (prints input bytes, output bytes, seconds and the CRCs xor-ed)
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace {

// Each input file is read in 64 KiB pieces, checksummed, deflated as a raw stream of its own and
// handed to one shared sink, which encrypts the bytes and writes them out. A single cipher run
// spans all the files, so their deflate streams lie back to back inside one CBC message. Finish
// has to come once, after the last file, because it emits the closing padded block; only then does
// Written give the full output size.
constexpr size_t Chunk = 65536;
const unsigned char Key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// Sixteen characters fill the AES block that CBC takes as its IV; the 17th byte is the literal's
// closing NUL, which C++ insists on having room for.
const unsigned char IV[17] = "6058204716603859";

struct TFileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

struct TCipherFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

class TEncryptingSink
{
public:
    // The sink borrows the FILE, so the caller keeps it open until after Finish. The spare 32
    // bytes in the buffer leave room for a block held back from an earlier call to come out on top
    // of a full Chunk.
    explicit TEncryptingSink(std::FILE* out) : FOut(out), FCtx(EVP_CIPHER_CTX_new()), FBuffer(Chunk + 32)
    {
        if (!FCtx || EVP_EncryptInit_ex(FCtx.get(), EVP_aes_256_cbc(), nullptr, Key, IV) != 1) {
            std::fputs("AES-256-CBC is not available\n", stderr);
            std::exit(1);
        }
    }
    void Write(const unsigned char* data, size_t size)
    {
        while (size > 0) {
            // The cap keeps the length within the int that EVP takes and the ciphertext within
            // FBuffer.
            const int piece = static_cast<int>(size < Chunk ? size : Chunk);
            int n = 0;
            EVP_EncryptUpdate(FCtx.get(), FBuffer.data(), &n, data, piece);
            Put(n);
            data += piece;
            size -= static_cast<size_t>(piece);
        }
    }
    void Finish()
    {
        int n = 0;
        // CBC padding adds 1 to 16 bytes: 100 bytes of deflate output become 112, and 112 become
        // 128.
        EVP_EncryptFinal_ex(FCtx.get(), FBuffer.data(), &n);
        Put(n);
    }
    uint64_t Written() const { return FWritten; }

private:
    void Put(int n)
    {
        // Zero is a normal count here: a piece that completes no 16-byte block stays inside the
        // cipher until more data or Finish arrives.
        if (n > 0 && std::fwrite(FBuffer.data(), 1, static_cast<size_t>(n), FOut) != static_cast<size_t>(n)) {
            std::fputs("write failed\n", stderr);
            std::exit(1);
        }
        FWritten += static_cast<uint64_t>(n);
    }

    std::FILE* FOut;
    std::unique_ptr<EVP_CIPHER_CTX, TCipherFree> FCtx;
    std::vector<unsigned char> FBuffer;
    uint64_t FWritten = 0;
};

// Answers the file's size; its CRC goes into crcs, so that the compiler keeps that work.
uint64_t DeflateFile(const char* path, TEncryptingSink& sink, uLong& crcs)
{
    TFile in(std::fopen(path, "rb"));
    if (!in) {
        std::perror(path);
        std::exit(1);
    }
    z_stream z = {};
    // Negative window bits select raw deflate with a 32 KiB window and no zlib header or checksum,
    // hence the separate CRC.
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::fputs("deflateInit2 failed\n", stderr);
        std::exit(1);
    }
    std::vector<unsigned char> input(Chunk);
    std::vector<unsigned char> output(Chunk);
    uLong crc = crc32(0, nullptr, 0);
    uint64_t total = 0;
    int flush = Z_NO_FLUSH;
    do {
        const size_t got = std::fread(input.data(), 1, input.size(), in.get());
        total += got;
        crc = crc32(crc, input.data(), static_cast<uInt>(got));
        // A short read marks the end of the file. A file of exactly 65536 bytes takes a second
        // round with got 0, which only finishes the stream.
        flush = got < input.size() ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(got);
        do {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(output.size());
            deflate(&z, flush);
            sink.Write(output.data(), output.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    crcs ^= crc;
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: bench_raw_deflate_aes OUT FILE...\n", stderr);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    TFile out(std::fopen(argv[1], "wb"));
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    TEncryptingSink sink(out.get());
    uint64_t input = 0;
    uLong crcs = 0;
    for (int i = 2; i < argc; ++i) {
        input += DeflateFile(argv[i], sink, crcs);
    }
    sink.Finish();
    // The flush sits inside the timed span, so bytes still in the stdio buffer are handed to the
    // system before the clock stops.
    if (std::fflush(out.get()) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu %llu %.3f %08lx\n", static_cast<unsigned long long>(input),
                static_cast<unsigned long long>(sink.Written()), seconds, crcs);
    return 0;
}

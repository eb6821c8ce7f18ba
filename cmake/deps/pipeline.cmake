# Model downloads verify their SHA-256 digests with OpenSSL's libcrypto.
find_package(OpenSSL REQUIRED)
target_link_libraries(quorvale_core PUBLIC OpenSSL::Crypto)

# frozen_string_literal: true

gem_description_for_ex do |spec|
  spec.name     = "example"
  spec.license  = 'MIT'
  spec.licenses = ["MIT", 'Apache-2.0'.freeze]
  # spec.license = "BSD-2-Clause"
  spec.licenses = %w[GPL-2.0-only Ruby]
  spec.license = LICENSE_NAME
  spec.metadata["license_uri"] = "https://example.org"
  spec.license_file = "COPYING"
  raise unless spec.license == "MIT"
end

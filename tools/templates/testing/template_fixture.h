// A made-up license template and texts that differ from it as the embedded texts differ from
// the list's templates, for the tests of tools/templates. Constants only, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace verdaxis::tools::templates::testing {

// The XML of a license with every kind of markup: a title with an alt in it, a copyright
// notice, an optional suffix inside a word, bullets (one that the normalization removes, one it
// keeps), an alt whose original text differs from the texts', an optional paragraph that the
// texts lack, a header inside the text and one outside it.
inline constexpr std::string_view kAcmeXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<list xmlns="http://www.spdx.org/license">
  <license licenseId="Acme-1.0" name="Acme Widget License 1.0">
    <standardLicenseHeader>
      Copyright (C) <alt name="copyright" match=".+">yyyy holder</alt>
      <p>This widget is shared under the <alt name="who" match="Acme|ACME">Acme</alt>
         Widget License; revision 1.</p>
    </standardLicenseHeader>
    <text>
      <titleText>
        <p>The Acme <alt name="title" match="Widget|Gadget">Widget</alt> License</p>
      </titleText>
      <copyrightText>
        <p>Portions by &lt;owner&gt;, all rights kept.</p>
      </copyrightText>
      <p>Anyone may copy, bend and<optional>/or</optional> paint this widget,
         provided that:</p>
      <list>
        <item><bullet>1.</bullet> the marks stay legible;</item>
        <item><bullet>(iv)</bullet> the colours stay bright.</item>
      </list>
      <p>THE WIDGET COMES AS IT IS AND <alt name="author" match=".+">THE AUTHOR</alt> OWES
         NOTHING.</p>
      <optional><p>A closing remark that copies may leave out.</p></optional>
      <p>How to apply these terms: put this notice in each file:</p>
      <standardLicenseHeader>
        <p>This widget is shared under the Acme Widget License.</p>
      </standardLicenseHeader>
      <p>This widget is shared under the Acme Widget License; any revision 1 or later.</p>
    </text>
  </license>
</list>
)";

// A text of Acme-1.0 as a project would ship it: its own holder, no closing remark.
inline constexpr std::string_view kAcmeText = R"(The Acme Widget License

Portions by Widget Works Ltd, all rights kept.

Anyone may copy, bend and/or paint this widget, provided that:

  1. the marks stay legible;
  (iv) the colours stay bright.

THE WIDGET COMES AS IT IS AND ACME OWES NOTHING.

How to apply these terms: put this notice in each file:

    This widget is shared under the Acme Widget License.

This widget is shared under the Acme Widget License; any revision 1 or later.
)";

// The same license as an exception, with a header that no text holds.
inline constexpr std::string_view kAcmeExceptionXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<list xmlns="http://www.spdx.org/license">
  <exception licenseId="Acme-exception">
    <standardLicenseHeader>Linking this widget is allowed.</standardLicenseHeader>
    <text>
      <p>As a special exception, <alt name="holder" match=".+">the holder</alt> lets you link
         this widget with gadgets.</p>
    </text>
  </exception>
</list>
)";

inline constexpr std::string_view kAcmeExceptionText =
    "As a special exception, Widget Works lets you link this widget with gadgets.\n";

}  // namespace verdaxis::tools::templates::testing

// The host names the settings window names in its texts: the places the core's links open.
export const websiteHost = "quorvale.app";
export const openaiKeysHost = "platform.openai.com";
export const anthropicKeysHost = "console.anthropic.com";
// Examples shown in the proxy fields and their help.
export const exampleProxy = "http://proxy.example.com:8080";
export const exampleIntranetHost = "intranet.example.com";

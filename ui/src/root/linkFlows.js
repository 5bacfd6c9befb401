// Addresses outside the program (a shop page, the credits) are handed to the system; a failure
// is logged with what the link was, and nothing else changes.
export function createLinkFlows({ bridge }) {
  async function openLink(url, failurePrefix = 'Failed to open link:') {
    try {
      await bridge.openExternal(url);
      return true;
    } catch (error) {
      console.error(failurePrefix, error);
      return false;
    }
  }
  const openShopLink = (plugin) => openLink(plugin.shop_url, 'Failed to open shop link:');
  return { openLink, openShopLink };
}

'use strict';

// The Tessarine plugin for Obsidian. The launcher writes the service address
// into this plugin's data.json as "apiBase"; the settings tab shows it.
const { Plugin, PluginSettingTab, Setting, Notice } = require('obsidian');

const DEFAULT_SETTINGS = { apiBase: '' };

class TessarineSettingTab extends PluginSettingTab {
  constructor(app, plugin) {
    super(app, plugin);
    this.plugin = plugin;
  }

  display() {
    const { containerEl } = this;
    containerEl.empty();
    containerEl.createEl('h2', { text: 'Tessarine' });
    const address = this.plugin.settings.apiBase;
    new Setting(containerEl)
      .setName('Tessarine service')
      .setDesc(address
        ? 'The Tessarine launcher connected this vault to ' + address + '.'
        : 'Not connected yet. Run the Tessarine launcher to connect this vault.')
      .addText((text) => {
        text.setValue(address);
        text.inputEl.readOnly = true;
        text.inputEl.addClass('tessarine-address');
      });
  }
}

module.exports = class TessarinePlugin extends Plugin {
  async onload() {
    this.settings = Object.assign({}, DEFAULT_SETTINGS, await this.loadData());
    this.addSettingTab(new TessarineSettingTab(this.app, this));
    this.addCommand({
      id: 'show-service',
      name: 'Show the Tessarine service address',
      callback: () => {
        new Notice(this.settings.apiBase
          ? 'Tessarine is connected to ' + this.settings.apiBase
          : 'Tessarine is not connected yet. Run the Tessarine launcher.');
      },
    });
  }
};

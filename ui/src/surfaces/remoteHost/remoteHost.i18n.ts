import { text } from '../text';

export const remoteHostTexts = {
  'remote.title': text('远程 Host', 'Remote Host'),
  'remote.description': text('连接到一台独立运行的 Host。清空后使用本机 sidecar。', 'Attach to a standalone Host. Clear the target to use this computer’s built-in Host.'),
  'remote.status.local': text('运行中 · 本机 Sidecar', 'Active · Local Sidecar'),
  'remote.status.remote': text('已连接 · 远程 Host', 'Connected · Remote Host'),
  'remote.status.disconnected': text('未连接', 'Disconnected'),
  'remote.endpoint': text('WebSocket 地址', 'WebSocket URL'),
  'remote.endpoint.hint': text('目标 Host 端口的 WebSocket 监听地址', 'WebSocket listening URL of the target Host port'),
  'remote.token': text('令牌', 'Token'),
  'remote.token.placeholder': text('Host 没有门禁令牌时留空', 'Leave empty if the Host has no door token'),
  'remote.token.kept': text('已保存的令牌：{masked}（留空则继续使用）', 'Saved token: {masked} (leave empty to keep it)'),
  'remote.badEndpoint': text('请输入 ws:// 或 wss:// 地址', 'Enter a ws:// or wss:// URL'),
  'remote.secretFailed': text('保存密钥失败。令牌只保留到应用关闭。', 'Failed to store secret. The token is kept only until the app closes.'),
  'remote.connect': text('连接', 'Connect'),
  'remote.connecting': text('正在连接…', 'Connecting…'),
  'remote.useLocal': text('使用本机', 'Use this computer'),
  'remote.instance': text('hostInstanceId: {id}', 'hostInstanceId: {id}'),
  'remote.tokenInFile': text(
    '没有运行中的系统密钥服务：令牌已保存在只有你能读取的文件中。',
    'No system keyring is running: the token is kept in a file only you can read.',
  ),
};

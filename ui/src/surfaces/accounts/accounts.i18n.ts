import { text } from '../text';

export const accountTexts = {
  'oauth.title': text('OAuth 登录', 'OAuth Login'),
  'oauth.hint': text('用账号登录模型服务，而不是填写 API 密钥。登录状态保存在 Host 上。', 'Sign in to a model service with your account instead of an API key. The sign-in is kept on the Host.'),
  'oauth.signedIn': text('已登录 · {account}', 'Signed in · {account}'),
  'oauth.signedOut': text('未登录', 'Not signed in'),
  'oauth.login': text('登录', 'Sign in'),
  'oauth.logout': text('退出登录', 'Sign out'),
  'oauth.code': text('在 {url} 输入代码 {code}，然后回到这里。', 'Enter the code {code} at {url}, then come back here.'),
  'oauth.finish': text('我已完成登录', 'I have signed in'),
  'oauth.cancel': text('取消', 'Cancel'),
  'oauth.quota': text('额度：已用 {used} / {limit}', 'Quota: {used} of {limit} used'),
  'oauth.none': text('此 Host 没有可登录的服务。', 'This Host offers no services to sign in to.'),
  'oauth.loading': text('正在加载…', 'Loading…'),
} as const;

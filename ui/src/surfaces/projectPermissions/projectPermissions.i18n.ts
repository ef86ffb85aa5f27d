import { text } from '../text';

export const projectPermissionsTexts = {
  title: text('记住的项目权限', 'Remembered project permissions'),
  hint: text('在运行中选择“允许此项目”的操作会记在这里；撤销后下次会再询问。', 'Actions you chose “Allow for this project” for are kept here; revoke one to be asked again next time.'),
  loading: text('正在读取项目权限…', 'Loading project permissions…'),
  noProjects: text('还没有打开过项目。', 'No project has been opened yet.'),
  none: text('没有记住的权限。', 'No remembered permissions.'),
  grantedAt: text('允许于 {time}', 'Allowed {time}'),
  revoke: text('撤销', 'Revoke'),
  revokeLabel: text('撤销 {project} 中的「{action}」', 'Revoke “{action}” in {project}'),
  revoked: text('已撤销「{action}」，下次会再询问。', 'Revoked “{action}”; you will be asked again next time.'),
  failed: text('项目权限无法读取：{error}', 'Could not read project permissions: {error}'),
  revokeFailed: text('无法撤销：{error}', 'Could not revoke: {error}'),
};

import { text } from '../text';

export const knowledgeBasesTexts = {
  title: text('知识库', 'Knowledge bases'),
  hint: text('每个知识库是一个被索引的文件夹；会话可以选择要查阅哪些知识库。', 'Each knowledge base is an indexed folder; a session chooses which ones it looks things up in.'),
  loading: text('正在读取知识库…', 'Loading knowledge bases…'),
  loadFailed: text('知识库无法读取：{error}', 'Could not read the knowledge bases: {error}'),
  empty: text('还没有知识库，在下方添加一个文件夹。', 'No knowledge bases yet — add a folder below.'),
  documents: text('{n} 个文档', '{n} documents'),
  folder: text('文件夹', 'Folder'),
  folderPlaceholder: text('~/notes 或绝对路径', '~/notes or an absolute path'),
  name: text('名称（可选）', 'Name (optional)'),
  add: text('添加知识库', 'Add knowledge base'),
  folderRequired: text('请输入要索引的文件夹。', 'Enter the folder to index.'),
  added: text('已添加「{name}」', 'Added “{name}”'),
  remove: text('移除', 'Remove'),
  removeLabel: text('移除知识库「{name}」', 'Remove knowledge base “{name}”'),
  removed: text('已移除「{name}」', 'Removed “{name}”'),
  failed: text('操作失败：{error}', 'That did not work: {error}'),
};
